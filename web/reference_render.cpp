// web_reference: the song as the page's worklet should send it out, rendered natively:
// prepared as the program prepares it, then the player's offline render at full volume
// through the program's reverb and compressor. Writes the first SECONDS seconds as raw
// 48000 Hz 16-bit stereo to standard output, for the page's test to compare with.
//   web_reference SECONDS
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/prepare_module.h"
#include "execmusic/song_render.h"
#include "platform/sound_buffer.h"
#include "resources/song_resources.h"

int main(int argc, char** argv) {
  const double seconds = argc == 2 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: web_reference SECONDS > song.raw\n");
    return 2;
  }
  PrepareModuleResource(&songResources, IDR_SONG, songPatchTable);
  char error[256];
  SongRender* render = OpenSongRender(songModule, songModuleSize,
                                      SONG_FROM_MEMORY | SONG_RENDER_EFFECTS, error, sizeof error);
  if (render == nullptr) {
    std::fprintf(stderr, "web_reference: the song does not load: %s\n", error);
    return 1;
  }
  const uint32_t frames = static_cast<uint32_t>(seconds * SOUND_SAMPLE_RATE);
  std::vector<int16_t> out(2 * static_cast<size_t>(frames));
  const uint32_t rendered = RenderSongFrames(render, out.data(), frames);
  CloseSongRender(render);
  if (std::fwrite(out.data(), 4, rendered, stdout) != rendered || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "web_reference: cannot write the output\n");
    return 1;
  }
  return 0;
}
