// songbuild: builds the song from resources/ into the complete module, the packed module
// and the generated C++ source that embeds it.
//   songbuild RESOURCES_DIR OUTPUT_DIR
#include <cstdio>
#include <fstream>

#include "tools/songbuild/build.h"

namespace {

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songbuild RESOURCES_DIR OUTPUT_DIR\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2], error;
  songbuild::SongSource song;
  if (!songbuild::ReadSongSources(in, song, error)) {
    std::fprintf(stderr, "songbuild: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& name : song.unusedTracks)
    std::printf("songbuild: note: track %s is not played\n", name.c_str());
  songbuild::BuiltSong built;
  if (!songbuild::BuildSong(song, built, error)) {
    std::fprintf(stderr, "songbuild: %s\n", error.c_str());
    return 1;
  }
  const std::string files[3] = {out + "/song.xm", out + "/song_packed.xm", out + "/song_data.cpp"};
  if (!WriteFile(files[0], built.complete.bytes.data(), built.complete.bytes.size()) ||
      !WriteFile(files[1], built.packed.bytes.data(), built.packed.bytes.size()) ||
      !WriteFile(files[2], built.source.data(), built.source.size())) {
    std::fprintf(stderr, "songbuild: cannot write into %s\n", out.c_str());
    return 1;
  }
  uint32_t total = 0;
  for (size_t i = 0; i < built.stats.size(); ++i) {
    const songbuild::PatchStats& s = built.stats[i];
    total += s.frames;
    std::printf("songbuild: %2zu %-10s %7u samples, peak %6d, clipped %u\n", i + 1,
                song.patches[song.patchTable[i]].name.c_str(), s.frames, s.peak, s.clipped);
  }
  std::printf("songbuild: %zu orders, %zu patterns, %u samples rendered, module %zu bytes; preparation of the "
              "packed module gives the complete module back\n",
              song.orders.size(), song.patterns.size(), total, built.complete.bytes.size());
  return 0;
}
