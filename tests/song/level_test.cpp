// The song's level at the player's output, before any effect: integrated loudness -23 +-2
// LUFS, peaks at or below -3 dBFS, so no sample saturates in the 16-bit conversion. The
// program's compressor adds 8 dB and holds the peaks: mixed at this level, the song reads
// about -14.5 LUFS through the program's reverb and compressor with its true peak under
// -1 dBTP (bench/song_levels.sh measures that).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tests/song/loudness.h"
#include "tests/song/song_fixture.h"

namespace {

TEST(SongLoudness, MatchesKnownLevels) {
  // BS.1770's reference: a full-scale 997 Hz sine in one channel reads -3.01 LUFS, in both
  // channels 0 LUFS; 20 dB lower reads 20 LU lower; silence stays at the absolute gate.
  struct Case {
    double dB;
    bool both;
    double lufs;
  } cases[] = {{0, false, -3.01}, {0, true, 0.0}, {-20, true, -20.0}, {-20, false, -23.01}};
  for (const Case& c : cases) {
    std::vector<int16_t> s(2 * 48000 * 5);
    for (size_t i = 0; i < s.size() / 2; ++i) {
      double x = 32767 * std::pow(10, c.dB / 20) * std::sin(2 * M_PI * 997 * i / 48000.0);
      s[2 * i] = static_cast<int16_t>(std::lround(x));
      s[2 * i + 1] = c.both ? s[2 * i] : 0;
    }
    EXPECT_NEAR(c.lufs, IntegratedLoudness(s), 0.05)
        << c.dB << (c.both ? " dB, both channels" : " dB, left");
  }
  EXPECT_EQ(-70.0, IntegratedLoudness(std::vector<int16_t>(2 * 48000 * 2, 0)));
}

TEST(SongLevel, PlayerOutputIsMixedToTheTargetLevel) {
  std::string xmrender = std::string(BINARY_DIR) + "/tools/xmrender/xmrender";
  if (!std::filesystem::exists(xmrender)) GTEST_SKIP() << "xmrender is not built: " << xmrender;
  ASSERT_TRUE(Song().ok) << Song().error;
  std::string module = WriteTemp("level.xm", Song().built.complete.bytes);
  std::string out = RunCommand("'" + xmrender + "' '" + module + "' -o '" + module + ".wav'");
  Wav wav;
  ASSERT_TRUE(ReadWav(module + ".wav", wav)) << out;
  std::remove((module + ".wav").c_str());
  ASSERT_EQ(48000u, wav.rate);
  ASSERT_EQ(2, wav.channels);
  EXPECT_NEAR(163.6, wav.samples.size() / 2 / 48000.0, 3.0);
  int peak = 0;
  for (int16_t s : wav.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  double peakDb = 20 * std::log10(peak / 32768.0);
  EXPECT_LE(peakDb, -3.0) << "peak " << peak;
  double lufs = IntegratedLoudness(wav.samples);
  EXPECT_NEAR(-23.0, lufs, 2.0);
  std::printf("song level: %.1f LUFS integrated, sample peak %.1f dBFS\n", lufs, peakDb);
}

}  // namespace
