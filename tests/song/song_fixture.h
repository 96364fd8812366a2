// The song built once from resources/ for all of the song's tests, and small readers of
// the XM bytes that do not go through the build tool's own code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "tools/songbuild/build.h"
#include "tools/songbuild/song_source.h"

struct BuiltFixture {
  songbuild::SongSource song;
  songbuild::BuiltSong built;
  std::vector<uint8_t> prepared;  // module preparation run over the packed module
  std::string error;
  bool ok = false;
};

// Reads and builds the song on first use.
const BuiltFixture& Song();

// A sample as the module's headers describe it.
struct XmSample {
  uint32_t headerAt = 0;  // its 40-byte header
  uint32_t dataAt = 0;    // its data area
  uint32_t bytes = 0;
  uint8_t type = 0;
};

struct XmLayout {
  std::vector<uint32_t> patternRows;
  std::vector<XmSample> samples;
  size_t end = 0;  // where the last sample's data ends
};

// Walks the module's headers front to back.
XmLayout ReadLayout(const std::vector<uint8_t>& module);

// True when the program is found on the PATH.
bool Have(const char* program);
// Runs a shell command and returns what it printed (standard output and error).
std::string RunCommand(const std::string& command);

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;  // interleaved
};
// Reads a 16-bit PCM WAV file.
bool ReadWav(const std::string& path, Wav& wav);

// Writes bytes to a file in the test's temporary folder and returns its path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);
