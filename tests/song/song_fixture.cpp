// The shared song fixture and the independent XM header walker.
#include "tests/song/song_fixture.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

const BuiltFixture& Song() {
  static BuiltFixture* fixture = [] {
    auto* f = new BuiltFixture;
    // resources/ beside tests/, named without resolving the test data folder.
    std::string resources = (std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path() / "resources").string();
    f->ok = songbuild::ReadSongSources(resources, f->song, f->error) &&
            songbuild::BuildSong(f->song, f->built, f->error) &&
            songbuild::PrepareCopy(f->song, f->built.packed, f->prepared, f->error);
    return f;
  }();
  return *fixture;
}

XmLayout ReadLayout(const std::vector<uint8_t>& m) {
  XmLayout layout;
  size_t at = 60 + Le32(m, 60);
  uint32_t patterns = Le16(m, 70), instruments = Le16(m, 72);
  for (uint32_t p = 0; p < patterns && at + 9 <= m.size(); ++p) {
    layout.patternRows.push_back(Le16(m, at + 5));
    at += Le32(m, at) + Le16(m, at + 7);
  }
  for (uint32_t i = 0; i < instruments && at + 33 <= m.size(); ++i) {
    uint32_t size = Le32(m, at), count = Le16(m, at + 27), headerSize = Le32(m, at + 29);
    at += size;
    size_t first = layout.samples.size();
    for (uint32_t s = 0; s < count; ++s, at += headerSize) {
      XmSample x;
      x.headerAt = static_cast<uint32_t>(at);
      x.bytes = Le32(m, at);
      x.type = m[at + 14];
      layout.samples.push_back(x);
    }
    for (size_t s = first; s < layout.samples.size(); ++s) {
      layout.samples[s].dataAt = static_cast<uint32_t>(at);
      at += layout.samples[s].bytes;
    }
  }
  layout.end = at;
  return layout;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("song_tests_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}
