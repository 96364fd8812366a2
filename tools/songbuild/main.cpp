// songbuild: builds a song folder into the complete module, the packed module and the
// generated C++ source that embeds it. The folder holds either the text sources or a
// tracker's module with a manifest (see resources/README.md).
//   songbuild SONG_DIR OUTPUT_DIR
//   songbuild --version
#include <cstdio>

#include "execmusic/execmusic.h"
#include "tools/songbuild/build.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("songbuild %s\n", ExecMusicVersion());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: songbuild SONG_DIR OUTPUT_DIR\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2], error;
  songbuild::SongSource song;
  songbuild::BuiltSong built;
  std::vector<std::string> notes;
  if (!songbuild::BuildSongFolder(in, song, built, notes, error)) {
    std::fprintf(stderr, "songbuild: %s\nsongbuild: nothing written\n", error.c_str());
    return 1;
  }
  for (const std::string& note : notes) std::printf("songbuild: note: %s\n", note.c_str());
  if (!songbuild::WriteSongFiles(out, built, error)) {
    std::fprintf(stderr, "songbuild: %s\n", error.c_str());
    return 1;
  }
  uint32_t total = 0;
  for (size_t i = 0; i < built.stats.size(); ++i) {
    const songbuild::PatchStats& s = built.stats[i];
    total += s.frames;
    std::printf("songbuild: %2zu %-10s %7u samples, peak %6d, clipped %u\n", i + 1,
                song.patches[song.patchTable[i]].name.c_str(), s.frames, s.peak, s.clipped);
  }
  std::printf(
      "songbuild: %zu Patch table entries, %u samples rendered, module %zu bytes; preparation of "
      "the "
      "packed module gives the complete module back\n",
      built.stats.size(), total, built.complete.bytes.size());
  return 0;
}
