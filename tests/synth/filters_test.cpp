// The low-pass and the high-pass, against their definitions and the numbers
// those give.
#include <cmath>
#include <random>

#include "synth/ops.h"
#include "synth_test_util.h"

namespace {

// Encodes a low-pass op: the code, the cutoff through PutU16, the resonance byte, then the
// cutoff's and the resonance's modulation indices as signed bytes. Index 0 leaves both
// unmodulated.
Bytes Lowpass(uint16_t cutoff, uint8_t resonance, int cutoffMod = 0, int resonanceMod = 0) {
  Bytes b{OP_LOWPASS};
  PutU16(b, cutoff);
  b.push_back(resonance);
  b.push_back(S8(cutoffMod));
  b.push_back(S8(resonanceMod));
  return b;
}

// Encodes a high-pass op: two cutoff and resonance pairs, then four modulation indices in the
// order cutoff 1, resonance 1, cutoff 2, resonance 2, as the modulation test below uses them.
Bytes Highpass(uint16_t cutoff1, uint8_t resonance1, uint16_t cutoff2, uint8_t resonance2,
               int m1 = 0, int m2 = 0, int m3 = 0, int m4 = 0) {
  Bytes b{OP_HIGHPASS};
  PutU16(b, cutoff1);
  b.push_back(resonance1);
  PutU16(b, cutoff2);
  b.push_back(resonance2);
  for (int m : {m1, m2, m3, m4}) b.push_back(S8(m));
  return b;
}

// The low-pass as its definition reads, coefficients anew for every sample.
std::vector<float> LowpassByDefinition(const std::vector<float>& x, float fc, float resonance,
                                       const float* cm, const float* rm) {
  // The constant is rounded to float and then widened, so it matches a single-precision constant
  // multiplied in double.
  const double c = static_cast<double>(0.00014247587f);
  std::vector<float> out(x.size());
  float y = 0, v = 0;
  // For each sample, theta is the modulated cutoff times c, and r comes from theta and the
  // modulated resonance. k = r, l = r² and m = l + 1 are stored as floats. big = m - 2 cos(theta)
  // k scales the step toward the input, and v carries l times the previous step.
  for (size_t i = 0; i < x.size(); ++i) {
    const double theta = fc * static_cast<double>(cm[i]) * c;
    const double r =
        1 - theta / (2 * (0.5 / (1 + theta) + resonance * static_cast<double>(rm[i])) + theta - 2);
    const float k = static_cast<float>(r);
    const float l = static_cast<float>(r * r);
    const float m = static_cast<float>(l + 1.0);
    const double big = m - 2 * (std::cos(theta) * k);
    const double p = v + big * (static_cast<double>(x[i]) - y);
    y = static_cast<float>(y + p);
    v = static_cast<float>(l * p);
    // Only the stored sample is clamped to -32768..32767. y goes on with its unlimited value.
    out[i] = std::min(32767.0f, std::max(-32768.0f, y));
  }
  return out;
}

class FilterTest : public SynthOpTest {};

TEST_F(FilterTest, LowpassMatchesItsDefinitionUnderModulation) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  const uint32_t n = 4096;
  Allocate(n);
  std::vector<float> x(n);
  for (uint32_t i = 0; i < n; ++i) x[i] = out()[i] = value(random);
  // Cutoff held in steps and swept, resonance swept.
  for (uint32_t i = 0; i < n; ++i) {
    // Cutoff modulation is 1.0 up to sample 999 and 0.5 up to 1999, then falls by 0.0004 a sample
    // to 0.162 at 4095.
    mod(1)[i] = i < 1000 ? 1.0f : (i < 2000 ? 0.5f : 1.0f - (i - 2000) * 0.0004f);
    // Resonance modulation climbs from 1.0 to 6.11 within each block of 512 samples.
    mod(2)[i] = 1.0f + (i % 512) * 0.01f;
  }
  Run(Lowpass(3000, 2, 1, 2));
  const std::vector<float> expected = LowpassByDefinition(x, 3000, 2, mod(1), mod(2));
  // The comparison is bit for bit, so the op must round to float at the same steps as
  // LowpassByDefinition.
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(FloatBits(out()[i]), FloatBits(expected[i])) << i;
}

// Cutoff 0 gives theta 0 and r 1, so l = 1, m = 2 and big = 2 - 2 × 1 × 1 = 0. Every step p stays
// 0, and so does y.
TEST_F(FilterTest, LowpassCutoffZeroSilences) {
  Allocate(512);
  FillOutput(1234.0f);
  Run(Lowpass(0, 3));
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], 0.0f) << i;
}

TEST_F(FilterTest, LowpassSettlesAtTheInputForAConstant) {
  Allocate(5120);
  FillOutput(1000.0f);
  Run(Lowpass(440, 1));
  // r is about 0.9375 here; the gain at 0 Hz is 1.
  const double theta = 440.0 * static_cast<double>(0.00014247587f);
  EXPECT_NEAR(1 - theta / (2 * (0.5 / (1 + theta) + 1) + theta - 2), 0.9375, 0.005);
  EXPECT_NEAR(out()[5119], 1000.0f, 0.01f);
  // The first sample is X x 1000.
  const double r = 1 - theta / (2 * (0.5 / (1 + theta) + 1) + theta - 2);
  const double big = static_cast<float>(static_cast<float>(r * r) + 1.0) -
                     2 * (std::cos(theta) * static_cast<float>(r));
  EXPECT_EQ(out()[0], static_cast<float>(0.0 + big * 1000.0));
}

TEST_F(FilterTest, LowpassLimitsOnlyTheStoredSample) {
  Allocate(2048);
  std::vector<float> x(2048);
  for (uint32_t i = 0; i < 2048; ++i) x[i] = out()[i] = i < 600 ? 40000.0f : -45000.0f;
  Run(Lowpass(2000, 4));
  // mod(0) reads 1.0 everywhere, so this is the definition without modulation.
  const std::vector<float> expected = LowpassByDefinition(x, 2000, 4, mod(0), mod(0));
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(out()[i], expected[i]) << i;
  EXPECT_EQ(out()[599], 32767.0f);
  EXPECT_EQ(out()[2047], -32768.0f);
  // Right after the step the unlimited y (near 40000) still shows.
  int above = 0;
  for (uint32_t i = 600; i < 700; ++i) above += out()[i] == 32767.0f;
  EXPECT_GT(above, 0);
}

TEST_F(FilterTest, HighpassFirstSampleAndConstantInput) {
  Allocate(51200);
  FillOutput(1000.0f);
  Run(Highpass(8000, 50, 12000, 30));
  // Before any state builds up, the first output is 1000 × (1 - a² b²), with a and b the cutoffs
  // over 32768. A constant input then decays toward 0, as checked at 51199 and between samples 10
  // and 1000.
  const double a = 8000 / 32768.0, b = 12000 / 32768.0;
  EXPECT_NEAR(out()[0], 1000.0 * (1 - a * a * b * b), 1e-3);
  EXPECT_LT(std::fabs(out()[51199]), 1e-3f);
  EXPECT_LT(std::fabs(out()[1000]), std::fabs(out()[10]));
}

TEST_F(FilterTest, HighpassWithFirstCutoffZeroPassesTheInput) {
  Allocate(512);
  for (uint32_t i = 0; i < 512; ++i) out()[i] = static_cast<float>(i) - 256.0f + 0.25f;
  const std::vector<float> x(out(), out() + 512);
  // A first cutoff of 0 gives a = 0, so s1 and s3 stay 0 and the output is x - 0. The quarter
  // offsets show that nothing rounds the input.
  Run(Highpass(0, 90, 20000, 90));
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], x[i]) << i;
}

TEST_F(FilterTest, HighpassMatchesItsDefinitionUnderModulation) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(-20000.0f, 20000.0f);
  const uint32_t n = 2048;
  Allocate(n);
  std::vector<float> x(n);
  for (uint32_t i = 0; i < n; ++i) {
    x[i] = out()[i] = value(random);
    mod(1)[i] = i < 700 ? 1.0f : 0.5f + i * 0.0001f;
    mod(2)[i] = 0.7f;
    mod(3)[i] = 1.0f - i * 0.0002f;
    mod(4)[i] = i % 2 ? 1.0f : 0.9f;
  }
  Run(Highpass(9000, 40, 15000, 70, 1, 2, 3, 4));
  // Cutoffs are divided by 32768 and resonances scaled by 0.01, both in float, before the
  // modulation multiplies them per sample.
  const float f1 = 9000 / 32768.0f, f2 = 15000 / 32768.0f;
  const float r1 = static_cast<float>(40 * static_cast<double>(0.01f));
  const float r2 = static_cast<float>(70 * static_cast<double>(0.01f));
  const double tiny = static_cast<double>(1e-24f);
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double a = f1 * static_cast<double>(mod(1)[i]);
    const double b = f2 * static_cast<double>(mod(3)[i]);
    const float q1 = static_cast<float>(r1 * static_cast<double>(mod(2)[i]));
    const float q2 = static_cast<float>(r2 * static_cast<double>(mod(4)[i]));
    // The feedback depends only on the first stage's cutoff a, yet it feeds both stages. tiny is
    // added to s0 and s2 every sample. The second stage is fed by s1, and the output is the input
    // minus its s3.
    const float fb = static_cast<float>(1 / (1 - a) + 1);
    s0 = s0 + a * ((static_cast<double>(fb) * q1) * (s0 - s1) + (x[i] - s0)) + tiny;
    s1 = s1 + a * (s0 - s1);
    s2 = s2 + b * ((static_cast<double>(fb) * q2) * (s2 - s3) + (s1 - s2)) + tiny;
    s3 = s3 + b * (s2 - s3);
    ASSERT_EQ(out()[i], static_cast<float>(x[i] - s3)) << i;
  }
}

}  // namespace
