// songhash: prints hashes of the embedded song as the program makes and plays it: the
// prepared module, each synthesized sample area, and the player's output second by second
// for the first 60 seconds (the memory source, full volume, looping). Two builds that print
// the same text compute the same bits.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/arena.h"
#include "platform/manual_sound_buffer.h"
#include "player/loader.h"
#include "player/render.h"
#include "player/sources.h"
#include "resources/song_resources.h"
#include "synth/patch.h"
#include "synth/prepare.h"

namespace {

constexpr uint32_t SECONDS = 60;

// 64-bit FNV-1a.
struct Hash {
  uint64_t value = 0xcbf29ce484222325ull;
  void Add(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      value ^= bytes[i];
      value *= 0x100000001b3ull;
    }
  }
};

uint64_t HashOf(const uint8_t* bytes, size_t count) {
  Hash h;
  h.Add(bytes, count);
  return h.value;
}

}  // namespace

int main() {
  std::vector<uint8_t> module(songModule, songModule + songModuleSize);
  if (RenderPatchTable(module.data(), songModuleSize, songPatchTable) < 0) {
    std::fprintf(stderr, "songhash: module preparation refused an entry of the PatchTable\n");
    return 1;
  }
  std::printf("module %u %016llx\n", songModuleSize,
              static_cast<unsigned long long>(HashOf(module.data(), module.size())));
  for (uint32_t i = 0; songPatchTable.moduleOffsets[i] != 0; ++i) {
    const uint32_t offset = songPatchTable.moduleOffsets[i];
    const PatchRef& patch = songPatchTable.patches[i];
    const uint32_t units = patch.bytes[0] | (patch.bytes[1] << 8);
    const uint32_t bytes = units * PATCH_LENGTH_UNIT * 2;
    std::printf("sample %u at %u: %016llx\n", i, offset,
                static_cast<unsigned long long>(HashOf(module.data() + offset, bytes)));
  }

  auto player = std::make_unique<Player>();
  auto buffer = std::make_unique<ManualSoundBuffer>();
  ArenaCreate(player->playerHeap);
  player->songSource = memorySongSource;
  SetSongSourceState(player->source, module.data(), module.size(), ReadWindow(*player));
  if (LoadSong(*player) < 0) {
    std::fprintf(stderr, "songhash: the loader rejected the prepared module: %s\n",
                 LoadFailureText(player->loadFailure));
    return 1;
  }
  player->buffer = buffer.get();
  player->masterVolume.store(MASTER_VOLUME_UNITY);

  // Blocks of 1024 frames, cut into seconds of 48000 frames.
  Hash second, all;
  uint32_t framesInSecond = 0, seconds = 0;
  while (seconds < SECONDS) {
    const uint32_t segment = player->renderBlock;
    buffer->MoveCursor(((segment + 1) % RING_BLOCKS) * SOUND_SEGMENT_BYTES);
    RenderBlock(*player);
    const uint8_t* block = buffer->Ring() + segment * SOUND_SEGMENT_BYTES;
    for (uint32_t frame = 0; frame < BLOCK_FRAMES && seconds < SECONDS; ++frame) {
      second.Add(block + frame * 4, 4);
      all.Add(block + frame * 4, 4);
      if (++framesInSecond == SOUND_SAMPLE_RATE) {
        std::printf("second %u: %016llx\n", seconds, static_cast<unsigned long long>(second.value));
        second = Hash();
        framesInSecond = 0;
        ++seconds;
      }
    }
  }
  std::printf("output %u s: %016llx\n", SECONDS, static_cast<unsigned long long>(all.value));
  ArenaDestroy(player->playerHeap);
  return 0;
}
