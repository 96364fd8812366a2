// Generator ops, pinned by the numbers their definitions give.
#include <cmath>

#include "synth/ops.h"
#include "synth_test_util.h"

namespace {

// Adds nothing to SynthOpTest. Run executes op bytes on the fixture's buffers.
class GeneratorTest : public SynthOpTest {};

// Each noise value draws state = state × 214013 + 2531011 and takes r from bits 16 to 30, so r is
// 0..32767. The value is 2 (r mod A) - A, scaled by the amplitude modulation. A is the amplitude,
// given as two bytes, low byte first.
TEST_F(GeneratorTest, NoiseFollowsTheRandomSourceAndSkipsSilentPositions) {
  Allocate(512);
  // Amplitude 32767 unmodulated: 2 (r rem 32767) - 32767.
  SeedNoise(1);
  Run(Bytes{OP_NOISE, 0xFF, 0x7F, 0});
  uint32_t state = 1;
  for (uint32_t i = 0; i < 512; ++i) {
    state = state * 214013u + 2531011u;
    const int r = (state >> 16) & 0x7FFF;
    ASSERT_EQ(out()[i], static_cast<float>(2 * (r % 32767) - 32767)) << i;
  }
  EXPECT_EQ(NoiseState(), state);
  // Where the amplitude buffer reads 0 the value is 0 and no number is drawn.
  Allocate(512);
  // Only the even positions of buffer 3 read 1.0. The odd ones stay 0.0.
  for (uint32_t i = 0; i < 512; i += 2) mod(3)[i] = 1.0f;
  SeedNoise(1);
  Run(Bytes{OP_NOISE, 100, 0, 3});
  state = 1;
  for (uint32_t i = 0; i < 512; ++i) {
    // Odd positions give 0.0 without advancing the state. After 512 samples only 256 draws have
    // been made, as the NoiseState check confirms.
    if (i % 2) {
      ASSERT_EQ(out()[i], 0.0f);
      continue;
    }
    state = state * 214013u + 2531011u;
    ASSERT_EQ(out()[i],
              static_cast<float>(2 * static_cast<int>(((state >> 16) & 0x7FFF) % 100) - 100))
        << i;
  }
  EXPECT_EQ(NoiseState(), state);
  SeedNoise(1);
}

TEST_F(GeneratorTest, NoiseRemainderEdges) {
  // r = 32767 and r = 0 both give -32767, r = 32766 gives 32765; with
  // A = 65535 every value lies in -65535..-1.
  // Find seeds giving r = 32767, 0 and 32766 from the generator itself.
  for (int wanted : {32767, 0, 32766}) {
    // Seeds step by 0x10000, and the first one whose first draw equals the wanted r is kept.
    uint32_t seed = 0;
    for (uint32_t s = 0;; s += 0x10000) {
      SeedNoise(s);
      if (NextNoise() == wanted) {
        seed = s;
        break;
      }
    }
    Allocate(512);
    SeedNoise(seed);
    Run(Bytes{OP_NOISE, 0xFF, 0x7F, 0});
    // r mod 32767 is 0 for both 32767 and 0, giving 2 × 0 - 32767 = -32767. 32766 gives 65532 -
    // 32767 = 32765.
    EXPECT_EQ(out()[0], wanted == 32766 ? 32765.0f : -32767.0f) << wanted;
  }
  Allocate(512);
  SeedNoise(1);
  // With A = 65535, r (at most 32767) is its own remainder, so 2r - 65535 lies in -65535..-1 and
  // never reaches 0.
  Run(Bytes{OP_NOISE, 0xFF, 0xFF, 0});
  for (uint32_t i = 0; i < 512; ++i) {
    ASSERT_GE(out()[i], -65535.0f);
    ASSERT_LE(out()[i], -1.0f);
  }
  SeedNoise(1);
}

TEST_F(GeneratorTest, SawRisesAndResetsOnItsRoundedPeriod) {
  Allocate(1024);
  Run(Oscillator(OP_SAW, 440, 1000));
  // g = 110, P = 44100 / 220 = 200.45..., round(P) = 200.
  const double period = 44100.0 / 220.0;
  // The saw starts at -A. Each step adds 2000 / 200.45 + 0.5, about 10.48, accumulating in float.
  float expected = -1000.0f;
  EXPECT_EQ(out()[0], -1000.0f);
  for (int i = 1; i < 200; ++i) {
    expected = static_cast<float>(expected + 2000.0 / period + 0.5);
    ASSERT_EQ(out()[i], expected) << i;
  }
  // The first reset falls at 200, the rounded period. The next ones, at 401 and 602, are 201
  // apart, and sample 400 is still rising.
  EXPECT_EQ(out()[200], -1000.0f);
  EXPECT_GT(out()[400], out()[399]);
  EXPECT_EQ(out()[401], -1000.0f);
  EXPECT_EQ(out()[602], -1000.0f);
}

// The frequency is v × (fm + 1). fm 1 gives 440, 0 gives 220 and 0.5 gives 330. fm -1 gives 0,
// which leaves every sample at 0.0.
TEST_F(GeneratorTest, SineFrequencyFollowsTheModulationPlusOne) {
  const struct {
    float fm;
    double e;  // v x (fm + 1)
  } cases[] = {{1.0f, 440.0}, {0.0f, 220.0}, {-1.0f, 0.0}, {0.5f, 330.0}};
  for (const auto& c : cases) {
    Allocate(512);
    for (uint32_t i = 0; i < 512; ++i) mod(2)[i] = c.fm;
    Run(Oscillator(OP_SINE, 440, 20000, 2, 0));
    for (uint32_t i = 0; i < 512; ++i) {
      const float expected =
          c.e == 0 ? 0.0f
                   : static_cast<float>(std::sin(i * 3.1415926 / (44100.0 / c.e)) * 20000.0f);
      ASSERT_EQ(out()[i], expected) << c.fm << " " << i;
    }
  }
}

TEST_F(GeneratorTest, SineAmplitudeIsRoundedToSinglePrecision) {
  Allocate(512);
  for (uint32_t i = 0; i < 512; ++i) mod(4)[i] = 0.3f;
  Run(Oscillator(OP_SINE, 1000, 777, 0, 4, 1));
  for (uint32_t i = 0; i < 512; ++i) {
    // 777 × 0.3 is rounded to float before it multiplies the sine, and flag 1 then negates the
    // product.
    const float a = static_cast<float>(777.0 * 0.3f);
    ASSERT_EQ(out()[i], static_cast<float>(std::sin(i * 3.1415926 / (44100.0 / 1000.0)) * a * -1.0))
        << i;
  }
}

TEST_F(GeneratorTest, SquareHalfPeriods) {
  Allocate(512);
  // 882 gives o = 441 and P = 100. The runs of +A last 51 samples and the runs of -A last 50, as
  // the table lists.
  Run(Oscillator(OP_SQUARE, 882, 500));  // o = 441, P = 100
  const struct {
    int from, to;
    float value;
  } runs[] = {{0, 50, 500}, {51, 100, -500}, {101, 151, 500}, {152, 201, -500}, {202, 252, 500}};
  for (const auto& r : runs) {
    for (int i = r.from; i <= r.to; ++i) ASSERT_EQ(out()[i], r.value) << i;
  }
  // A frequency buffer reading 0 gives an infinite period: +A throughout.
  Allocate(512);
  // Buffer 5 reads 0.0. For the square that value gives an infinite period, so the first
  // half-period never ends and every sample is +A.
  Run(Oscillator(OP_SQUARE, 882, 500, 5, 0));
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], 500.0f) << i;
}

TEST_F(GeneratorTest, TriangleQuarterRiseThenFullSwings) {
  Allocate(512);
  Run(Oscillator(OP_TRIANGLE, 880, 16384));
  // c starts at 25, half is 50, the step 654.
  EXPECT_EQ(out()[0], 0.0f);
  EXPECT_EQ(out()[1], 654.0f);
  EXPECT_EQ(out()[25], 16350.0f);
  EXPECT_EQ(out()[26], 16350.0f - 654.0f);
  EXPECT_EQ(out()[75], -16350.0f);
  EXPECT_EQ(out()[76], -16384.0f);
  EXPECT_EQ(out()[126], -16384.0f + 50 * 654.0f);
  EXPECT_EQ(out()[177], -16384.0f);
  EXPECT_EQ(out()[278], -16384.0f);
  EXPECT_EQ(out()[176], -16384.0f + 50 * 654.0f - 50 * 654.0f);
  for (int i = 77; i < 176; ++i) ASSERT_NE(out()[i], -16384.0f) << i;
}

TEST_F(GeneratorTest, TriangleBelowFrequencyTwoRunsAsTwo) {
  Allocate(512);
  // A frequency of 1 runs as 2, so it gives the same 512 samples. With c = 11025 and half 22050
  // the step rounds to 0, and the output stays 0.0.
  Run(Oscillator(OP_TRIANGLE, 1, 1000));
  Bytes two = Oscillator(OP_TRIANGLE, 2, 1000);
  std::vector<float> first(out(), out() + 512);
  Allocate(512);
  Run(two);
  EXPECT_EQ(std::vector<float>(out(), out() + 512), first);
  // w = 1: c = 11025, half = 22050, step = round(4000 x k) = 0.
  EXPECT_EQ(first[511], 0.0f);
}

TEST_F(GeneratorTest, InvertOnlyWhenTheFlagIsOne) {
  const uint8_t codes[] = {OP_SAW, OP_SINE, OP_SQUARE, OP_TRIANGLE};
  for (uint8_t code : codes) {
    Allocate(512);
    Run(Oscillator(code, 880, 3000, 0, 0, 0));
    const std::vector<float> plain(out(), out() + 512);
    // Only the flag value 1 inverts. 2 and 255 leave the output as it was.
    for (uint8_t flag : {1, 2, 255}) {
      Allocate(512);
      Run(Oscillator(code, 880, 3000, 0, 0, flag));
      for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(out()[i], flag == 1 ? -plain[i] : plain[i])
            << int(code) << " " << int(flag) << " " << i;
      }
    }
  }
}

TEST_F(GeneratorTest, StartValues) {
  const struct {
    uint8_t code;
    float first;
  } cases[] = {{OP_SQUARE, 700.0f}, {OP_SAW, -700.0f}, {OP_TRIANGLE, 0.0f}, {OP_SINE, 0.0f}};
  for (const auto& c : cases) {
    Allocate(512);
    Run(Oscillator(c.code, 880, 700));
    EXPECT_EQ(out()[0], c.first) << int(c.code);
  }
}

TEST_F(GeneratorTest, GeneratorsAddUpInTheOutput) {
  Allocate(512);
  Run(Oscillator(OP_SQUARE, 882, 500));
  Run(Oscillator(OP_SQUARE, 882, 500));
  // Generators add into the output: two equal squares give 2 × 500 in the first half-period and 2
  // × -500 from sample 51 on.
  EXPECT_EQ(out()[0], 1000.0f);
  EXPECT_EQ(out()[51], -1000.0f);
}

TEST_F(GeneratorTest, WaveWithoutRepeatLeavesTheRestOfScratch) {
  std::vector<int16_t> words(3840);
  for (size_t j = 0; j < words.size(); ++j) words[j] = static_cast<int16_t>(j - 2000);
  Allocate(5120);
  Run(Wave(0, 0, words));
  // Without repeat, the 3840 words are copied once to positions 0..3839, and the output beyond
  // them stays 0.0.
  for (uint32_t i = 0; i < 3840; ++i) ASSERT_EQ(out()[i], static_cast<float>(words[i])) << i;
  for (uint32_t i = 3840; i < 5120; ++i) ASSERT_EQ(out()[i], 0.0f) << i;
  // After another generator its scratch values beyond W are added again.
  Allocate(5120);
  // Buffer 5 reads 0.0, so the square leaves +500 in scratch across the whole buffer.
  Run(Oscillator(OP_SQUARE, 882, 500, 5, 0));
  Run(Wave(0, 0, {7, 8}));
  // The wave overwrites only scratch 0 and 1, giving 500 + 7 and 500 + 8. From position 2 on, up
  // to 5119, the square's 500 is added a second time.
  EXPECT_EQ(out()[0], 507.0f);
  EXPECT_EQ(out()[1], 508.0f);
  EXPECT_EQ(out()[2], 1000.0f);
  EXPECT_EQ(out()[5119], 1000.0f);
}

TEST_F(GeneratorTest, WaveRepeatCyclesOverAllSamples) {
  Allocate(512);
  // With repeat the three words cycle through all 512 samples, position i taking word i mod 3. A
  // first operand of 2 still copies the words unchanged.
  Run(Wave(2, 1, {-5, 0, 32767}));
  const float cycle[] = {-5, 0, 32767};
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], cycle[i % 3]) << i;
  // With repeat and no word at all nothing is copied.
  Allocate(512);
  Run(Oscillator(OP_SQUARE, 882, 500, 5, 0));
  // With repeat and no words, the square's +500 stays in scratch and is added again, giving 1000.
  Run(Wave(0, 1, {}));
  EXPECT_EQ(out()[100], 1000.0f);
}

TEST_F(GeneratorTest, WaveOddByteBelongsToTheOp) {
  Allocate(512);
  Bytes w = Wave(0, 1, {100, 200});
  // Byte 3 holds dataLength. 5 covers two words and one more byte, so the appended OP_NOISE is
  // data and the gain is the next op.
  w[3] = 5;                              // dataLength 5: two words and one byte
  w.push_back(OP_NOISE);                 // the odd byte, not an op
  w.insert(w.end(), {OP_GAIN, 200, 0});  // runs next: x -0.56
  Run(w);
  // The gain byte 200 is read signed as -56 and scaled by 0.01 in float, so each sample is
  // multiplied by about -0.56. Modulation index 0 leaves that factor unchanged.
  EXPECT_EQ(out()[0], static_cast<float>(-56 * static_cast<double>(0.01f) * 100.0f));
  EXPECT_EQ(out()[1], static_cast<float>(-56 * static_cast<double>(0.01f) * 200.0f));
}

TEST(CatmullRom, PassesThroughItsInnerPoints) {
  // Equally spaced points give a straight line, so halfway between 100 and 200 is 150. t 0 and t 1
  // return the inner points whatever the outer ones are.
  EXPECT_EQ(CatmullRom(0, 100, 200, 300, 0.5f), 150.0);
  EXPECT_EQ(CatmullRom(-7, 100, 200, 300, 0.0f), 100.0);
  EXPECT_EQ(CatmullRom(-7, 100, 200, 900, 1.0f), 200.0);
}

// Words whose low byte b becomes the point value (b - 128) x 256.
int16_t Point(int value) { return static_cast<int16_t>(value / 256 + 128); }

// Builds a point-format wave (first operand 1) and converts its words in place from byte 7, where
// the data begins. It then reads them back low byte first.
std::vector<int16_t> ConvertedWords(std::vector<int16_t> words) {
  Bytes w = Wave(1, 0, words);
  ConvertWavePoints(w.data() + 7, static_cast<uint32_t>(words.size()));
  std::vector<int16_t> result(words.size());
  for (size_t j = 0; j < words.size(); ++j)
    result[j] = static_cast<int16_t>(w[7 + 2 * j] | (w[8 + 2 * j] << 8));
  return result;
}

// Computes each interpolated word as the conversion does: t = j × float(1 / d), then the curve
// value scaled by float 0.8 and truncated toward zero.
int16_t Interpolated(float p0, float p1, float p2, float p3, uint32_t j, uint32_t d) {
  const float t = static_cast<float>(j * static_cast<double>(static_cast<float>(1.0 / d)));
  return static_cast<int16_t>(
      TruncToInt(CatmullRom(p0, p1, p2, p3, t) * static_cast<double>(0.8f)));
}

TEST(WavePoints, ConversionKeepsOnlyTheLowByte) {
  // 0x1234 -> (0x34 - 128) x 256; 0x0080 -> 0; 0xFFFF -> 127 x 256; 0 -> -32768.
  EXPECT_EQ(ConvertedWords({0x1234, 0x0080, -1}),
            (std::vector<int16_t>{(0x34 - 128) * 256, 0, 127 * 256}));
  // Low byte 0 gives (0 - 128) × 256 = -32768, the bottom of the 16-bit range.
  EXPECT_EQ(ConvertedWords({0}), (std::vector<int16_t>{-32768}));
}

TEST(WavePoints, FourPointsInTenWords) {
  const float p0 = 1024, p1 = -2048, p2 = 8192, p3 = -16384;
  // Words that convert to something other than 0 are points, here at 0, 2, 4 and 6. The 128 words
  // convert to 0.
  const std::vector<int16_t> words = {Point(1024), 128,           Point(-2048), 128, Point(8192),
                                      128,         Point(-16384), 128,          128, 128};
  // Words 2 and 3 run from point 1 toward point 2, with points 0..3 as the curve's four values.
  // Words 4 and 5 run from point 2 toward point 3, with the last point repeated. Word 0 keeps 1024
  // unscaled and word 6 keeps -16384. Words 1, 7, 8 and 9 stay 0.
  const std::vector<int16_t> expected = {1024,
                                         0,
                                         Interpolated(p0, p1, p2, p3, 0, 2),
                                         Interpolated(p0, p1, p2, p3, 1, 2),
                                         Interpolated(p1, p2, p3, p3, 0, 2),
                                         Interpolated(p1, p2, p3, p3, 1, 2),
                                         -16384,
                                         0,
                                         0,
                                         0};
  EXPECT_EQ(expected[2],
            static_cast<int16_t>(-2048 * 0.8f));  // a segment starts at its own point x 0.8
  EXPECT_EQ(ConvertedWords(words), expected);
}

TEST(WavePoints, LastPointTooCloseToTheEndIsNotInterpolatedTo) {
  // Points at 0, 2, 4, 9 of 10: only words 2 and 3 are interpolated.
  const std::vector<int16_t> words = {Point(256), 128, Point(512), 128, Point(768),
                                      128,        128, 128,        128, Point(1024)};
  // The point at 9 is too close to the end to be a segment's target. Word 4 keeps 768, words 5 to
  // 8 stay 0, and only words 2 and 3 are interpolated, using 1024 as the fourth value.
  std::vector<int16_t> expected = {256,
                                   0,
                                   Interpolated(256, 512, 768, 1024, 0, 2),
                                   Interpolated(256, 512, 768, 1024, 1, 2),
                                   768,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1024};
  EXPECT_EQ(ConvertedWords(words), expected);
}

TEST(WavePoints, PointRightAfterAFoundPointIsSkipped) {
  // Points at 0, 1, 2, 3, 4, 6 of 9: after the point at 3 the search starts
  // at 5, so the point at 4 is overwritten by the segment from 3 to 6.
  const float v[] = {256, 512, 768, 1024, 1280, 1536};
  const std::vector<int16_t> words = {Point(256), Point(512),  Point(768), Point(1024), Point(1280),
                                      128,        Point(1536), 128,        128};
  // Word 0 keeps 256 unscaled. Word 1 starts the segment from point 1 to point 2 with d = 1. Word
  // 2 starts the segment from 2 to 3, reaching past 4 to 1536 as its next value. Words 3 to 5 run
  // from 3 to 6 with d = 3.
  const std::vector<int16_t> expected = {256,
                                         Interpolated(v[0], v[1], v[2], v[3], 0, 1),
                                         Interpolated(v[1], v[2], v[3], v[5], 0, 1),
                                         Interpolated(v[2], v[3], v[5], v[5], 0, 3),
                                         Interpolated(v[2], v[3], v[5], v[5], 1, 3),
                                         Interpolated(v[2], v[3], v[5], v[5], 2, 3),
                                         1536,
                                         0,
                                         0};
  EXPECT_EQ(ConvertedWords(words), expected);
  EXPECT_NE(expected[4], 1280);
}

TEST(WavePoints, FewerThanFourPointsKeepTheirConvertedWords) {
  const std::vector<std::vector<int16_t>> cases = {
      {128, 128, 128},
      {Point(512), 128, 128, 128},
      {Point(512), Point(1024), 128, 128, 128},
      {128, Point(512), 128, Point(1024), 128, Point(-512), 128, 128}};
  // With fewer than four points, or none, each word only gets its low-byte conversion, (b - 128) ×
  // 256.
  for (const auto& words : cases) {
    std::vector<int16_t> converted;
    for (int16_t w : words) converted.push_back(static_cast<int16_t>(((w & 0xFF) - 128) * 256));
    EXPECT_EQ(ConvertedWords(words), converted) << words.size();
  }
}

TEST_F(GeneratorTest, WavePointFormatConvertsInsideThePatch) {
  Allocate(512);
  Bytes op = Wave(1, 0, {Point(256), Point(512), Point(768)});
  op.push_back(OP_END);
  // RunOpStream converts the point words inside the Patch bytes themselves, so Point(256) becomes
  // 256, stored low byte first. With only three points nothing is interpolated, and word 2 plays
  // as 768.
  RunOpStream(op.data(), static_cast<uint32_t>(op.size()), buffers);
  EXPECT_EQ(op[7], 0x00);
  EXPECT_EQ(op[8], 0x01);  // 256, little-endian
  EXPECT_EQ(out()[2], 768.0f);
}

}  // namespace
