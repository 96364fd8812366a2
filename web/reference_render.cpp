// web_reference: the song as the page's worklet should send it out, rendered natively:
// prepared as the program prepares it, RenderBlock block by block at full volume, through
// the program's reverb and compressor. Writes the first SECONDS seconds as raw 48000 Hz
// 16-bit stereo to standard output, for the page's test to compare with.
//   web_reference SECONDS
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/prepare_module.h"
#include "platform/effects/effects_chain.h"
#include "platform/manual_sound_buffer.h"
#include "platform/sound_output_data.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/sources.h"
#include "resources/song_resources.h"

int main(int argc, char** argv) {
  const double seconds = argc == 2 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: web_reference SECONDS > song.raw\n");
    return 2;
  }
  PrepareModuleResource(&songResources, IDR_SONG, songPatchTable);
  auto player = std::make_unique<Player>();
  auto ring = std::make_unique<ManualSoundBuffer>();
  ArenaCreate(player->playerHeap);
  player->songSource = memorySongSource;
  SetSongSourceState(player->source, songModule, songModuleSize, ReadWindow(*player));
  const int32_t loaded = LoadSong(*player);
  player->songSource.close(player->source);
  if (loaded < 0) {
    std::fprintf(stderr, "web_reference: the song does not load: %s\n",
                 LoadFailureText(player->loadFailure));
    return 1;
  }
  player->buffer = ring.get();
  player->masterVolume = MASTER_VOLUME_UNITY;
  EffectsChain chain;
  SetProgramEffects(chain);

  uint64_t left = static_cast<uint64_t>(seconds * SOUND_SAMPLE_RATE);
  std::vector<int16_t> block(BLOCK_FRAMES * 2);
  while (left > 0) {
    const uint32_t segment = player->renderBlock;
    RenderBlock(*player);
    chain.Process(reinterpret_cast<const int16_t*>(ring->Ring() + segment * SOUND_SEGMENT_BYTES),
                  block.data(), BLOCK_FRAMES);
    const uint64_t frames = left < BLOCK_FRAMES ? left : BLOCK_FRAMES;
    if (std::fwrite(block.data(), 4, frames, stdout) != frames) {
      std::fprintf(stderr, "web_reference: cannot write the output\n");
      return 1;
    }
    left -= frames;
  }
  ArenaDestroy(player->playerHeap);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
