// The complete module and the module as preparation completes it both load and play in
// the peer players xmp and openmpt123 (skipped with a message where they are missing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/song/song_fixture.h"

namespace {

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;
};

// A 16-bit PCM WAV: walks its chunks to "fmt " and "data".
bool ReadWav(const std::string& path, Wav& wav) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return false;
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id(b.begin() + at, b.begin() + at + 4);
    uint32_t size = Le32(b, at + 4);
    if (id == "fmt ") {
      wav.channels = static_cast<uint16_t>(Le16(b, at + 10));
      wav.rate = Le32(b, at + 12);
      if (Le16(b, at + 22) != 16) return false;
    } else if (id == "data") {
      size = std::min<uint32_t>(size, static_cast<uint32_t>(b.size() - at - 8));
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), b.data() + at + 8, size / 2 * 2);
      return wav.rate != 0 && wav.channels != 0;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// The render lasts the song's 29 orders (about 163.6 s) and sounds in every 5 seconds.
void ExpectWholeSong(const Wav& wav, const std::string& what) {
  ASSERT_GT(wav.rate, 0u) << what;
  size_t frameCount = wav.samples.size() / wav.channels;
  double seconds = static_cast<double>(frameCount) / wav.rate;
  EXPECT_NEAR(163.6, seconds, 3.0) << what;
  size_t window = 5 * wav.rate * wav.channels;
  for (size_t start = 0; start + window <= wav.samples.size(); start += window) {
    int peak = 0;
    for (size_t i = start; i < start + window; ++i) peak = std::max(peak, std::abs(static_cast<int>(wav.samples[i])));
    EXPECT_GT(peak, 300) << what << ": silent from " << start / wav.channels / wav.rate << " s";
  }
}

class PeerPlayers : public ::testing::TestWithParam<bool> {
 protected:
  // The complete module, or the packed one completed by module preparation.
  std::string ModuleFile() {
    const BuiltFixture& f = Song();
    if (!GetParam()) return WriteTemp("complete.xm", f.built.complete.bytes);
    return WriteTemp("prepared.xm", f.prepared);
  }
};

TEST_P(PeerPlayers, OpenMptLoadsAndPlaysTheWholeSong) {
  if (!Have("openmpt123")) GTEST_SKIP() << "openmpt123 is not installed (Debian package openmpt123)";
  ASSERT_TRUE(Song().ok) << Song().error;
  std::string file = ModuleFile();
  std::string info = RunCommand("openmpt123 --info '" + file + "'");
  EXPECT_NE(std::string::npos, info.find("Type.......: xm")) << info;
  EXPECT_NE(std::string::npos, info.find("Orders.....: 29")) << info;
  EXPECT_NE(std::string::npos, info.find("Samples....: 16")) << info;
  RunCommand("openmpt123 --quiet --render --no-float '" + file + "'");
  Wav wav;
  ASSERT_TRUE(ReadWav(file + ".wav", wav)) << "openmpt123 rendered nothing";
  ExpectWholeSong(wav, "openmpt123");
  std::remove((file + ".wav").c_str());
}

TEST_P(PeerPlayers, XmpLoadsAndPlaysTheWholeSong) {
  if (!Have("xmp")) GTEST_SKIP() << "xmp is not installed (Debian package xmp)";
  ASSERT_TRUE(Song().ok) << Song().error;
  std::string file = ModuleFile();
  std::string out = RunCommand("xmp --quiet -o '" + file + ".wav' '" + file + "'");
  EXPECT_EQ(std::string::npos, out.find("Unrecognized")) << out;
  Wav wav;
  ASSERT_TRUE(ReadWav(file + ".wav", wav)) << "xmp rendered nothing: " << out;
  ExpectWholeSong(wav, "xmp");
  std::remove((file + ".wav").c_str());
}

INSTANTIATE_TEST_SUITE_P(Module, PeerPlayers, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Prepared" : "Complete"; });

}  // namespace
