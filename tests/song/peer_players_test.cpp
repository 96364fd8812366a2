// The complete module and the module as preparation completes it both load and play in
// the peer players xmp and openmpt123 (skipped with a message where they are missing).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/song/song_fixture.h"

namespace {

// The render lasts the song's 29 orders (about 163.6 s) and sounds in every 5 seconds.
void ExpectWholeSong(const Wav& wav, const std::string& what) {
  ASSERT_GT(wav.rate, 0u) << what;
  size_t frameCount = wav.samples.size() / wav.channels;
  double seconds = static_cast<double>(frameCount) / wav.rate;
  EXPECT_NEAR(163.6, seconds, 3.0) << what;
  size_t window = 5 * wav.rate * wav.channels;
  for (size_t start = 0; start + window <= wav.samples.size(); start += window) {
    int peak = 0;
    for (size_t i = start; i < start + window; ++i)
      peak = std::max(peak, std::abs(static_cast<int>(wav.samples[i])));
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
  if (!Have("openmpt123"))
    GTEST_SKIP() << "openmpt123 is not installed (Debian package openmpt123)";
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
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Prepared" : "Complete";
                         });

}  // namespace
