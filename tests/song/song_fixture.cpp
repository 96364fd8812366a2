// The shared song fixture and the independent XM header walker.
#include "tests/song/song_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

// The static's initializer runs once, on the first call, and the fixture is allocated and never
// freed, so it stays valid for every test. ok is true only when reading, building and preparing
// all succeed; && stops at the first failure, leaving that step's message in error.
const BuiltFixture& Song() {
  static BuiltFixture* fixture = [] {
    auto* f = new BuiltFixture;
    // resources/ beside tests/, named without resolving the test data folder.
    std::string resources =
        (std::filesystem::path(TEST_DATA_DIR).parent_path().parent_path() / "resources").string();
    f->ok = songbuild::ReadSongSources(resources, f->song, f->error) &&
            songbuild::BuildSong(f->song, f->built, f->error) &&
            songbuild::PrepareCopy(f->song, f->built.packed, f->prepared, f->error);
    return f;
  }();
  return *fixture;
}

// The size field at 60 counts from 60, so at lands on the first pattern header, and each pattern
// adds its header length and packed size. Each instrument is skipped by its size, then its sample
// headers are read, and then the samples' data, which follow in the same order.
XmLayout ReadLayout(const std::vector<uint8_t>& m) {
  XmLayout layout;
  size_t at = 60 + Le32(m.data() + 60);
  uint32_t patterns = Le16(m.data() + 70), instruments = Le16(m.data() + 72);
  // The bounds checks stop the walk early on a short module, leaving fewer entries and an end
  // short of its size.
  for (uint32_t p = 0; p < patterns && at + 9 <= m.size(); ++p) {
    layout.patternRows.push_back(Le16(m.data() + at + 5));
    at += Le32(m.data() + at) + Le16(m.data() + at + 7);
  }
  for (uint32_t i = 0; i < instruments && at + 33 <= m.size(); ++i) {
    uint32_t size = Le32(m.data() + at), count = Le16(m.data() + at + 27),
             headerSize = Le32(m.data() + at + 29);
    at += size;
    size_t first = layout.samples.size();
    // count sample headers of headerSize bytes each follow the instrument header; the type byte is
    // at +14 of each.
    for (uint32_t s = 0; s < count; ++s, at += headerSize) {
      XmSample x;
      x.headerAt = static_cast<uint32_t>(at);
      x.bytes = Le32(m.data() + at);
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

// The folder is created on the first call and removed when static objects are destroyed at exit;
// writing the same name again overwrites the file.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  // One folder per test process, removed with everything in it when the process ends.
  struct TempDirectory {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("song_tests_" + std::to_string(getpid()));
    TempDirectory() { std::filesystem::create_directories(path); }
    ~TempDirectory() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static TempDirectory dir;
  std::string path = (dir.path / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

bool Have(const char* program) {
  // command -v exits 0 only when the shell finds the program; its output is discarded.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  // 2>&1 joins error output to standard output; a failed popen gives an empty string.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Walks the chunks to "fmt " and "data".
bool ReadWav(const std::string& path, Wav& wav) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return false;
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id(b.begin() + at, b.begin() + at + 4);
    uint32_t size = Le32(b.data() + at + 4);
    if (id == "fmt ") {
      wav.channels = static_cast<uint16_t>(Le16(b.data() + at + 10));
      wav.rate = Le32(b.data() + at + 12);
      // Bits per sample, at +22 of the chunk, must be 16.
      if (Le16(b.data() + at + 22) != 16) return false;
    } else if (id == "data") {
      // A data size beyond the end of the file is clipped to the bytes present.
      size = std::min<uint32_t>(size, static_cast<uint32_t>(b.size() - at - 8));
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), b.data() + at + 8, size / 2 * 2);
      return wav.rate != 0 && wav.channels != 0;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}
