// Processor ops and envelopes, pinned by the numbers their definitions give.
#include <cmath>
#include <random>

#include "synth/ops.h"
#include "synth_test_util.h"

namespace {

constexpr double HUNDREDTH = static_cast<double>(0.01f);

class ProcessorTest : public SynthOpTest {};

TEST_F(ProcessorTest, GainScalesByPercentAndModulation) {
  Allocate(512);
  for (uint32_t i = 0; i < 512; ++i) {
    out()[i] = static_cast<float>(i) - 100.5f;
    mod(6)[i] = 0.25f * (i % 4);
  }
  const std::vector<float> before(out(), out() + 512);
  Run(Bytes{OP_GAIN, S8(-56), 0});
  for (uint32_t i = 0; i < 512; ++i)
    ASSERT_EQ(out()[i], static_cast<float>(-56 * HUNDREDTH * before[i])) << i;
  const std::vector<float> inverted(out(), out() + 512);
  Run(Bytes{OP_GAIN, 100, 6});
  for (uint32_t i = 0; i < 512; ++i)
    ASSERT_EQ(out()[i], static_cast<float>(100 * HUNDREDTH * mod(6)[i] * inverted[i])) << i;
}

TEST_F(ProcessorTest, EchoRepeatsEveryDelay) {
  // n = 5120, delay 2 %: d = 102 (102.4 truncated).
  Allocate(5120);
  out()[0] = 1.0f;
  Run(Bytes{OP_ECHO, 50, 2});
  const double g = 50 * HUNDREDTH;
  float expected = 1.0f;
  for (uint32_t i = 0; i < 5120; ++i) {
    if (i % 102 == 0) {
      ASSERT_EQ(out()[i], expected) << i;
      expected = static_cast<float>(0.0 + g * expected);
    } else {
      ASSERT_EQ(out()[i], 0.0f) << i;
    }
  }
  EXPECT_NEAR(out()[204], 0.25f, 1e-7);
  EXPECT_NEAR(out()[306], 0.125f, 1e-7);
}

TEST_F(ProcessorTest, EchoDelayEdges) {
  const double g = 30 * HUNDREDTH;
  // delay 100: d = n - 1, so only the last sample gains g x out[0].
  Allocate(512);
  FillOutput(2.0f);
  Run(Bytes{OP_ECHO, 30, 100});
  for (uint32_t i = 0; i < 511; ++i) ASSERT_EQ(out()[i], 2.0f) << i;
  EXPECT_EQ(out()[511], static_cast<float>(2.0 + g * 2.0));
  // delay 101 and more: unchanged.
  for (int delay : {101, 127}) {
    Allocate(512);
    FillOutput(2.0f);
    Run(Bytes{OP_ECHO, 30, S8(delay)});
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], 2.0f) << delay << " " << i;
  }
  // delay 0: every sample times 1 + g.
  Allocate(512);
  FillOutput(2.0f);
  Run(Bytes{OP_ECHO, 30, 0});
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], static_cast<float>(2.0 + g * 2.0)) << i;
  // A negative delay reads ahead and gains nothing from past the end.
  Allocate(512);
  FillOutput(2.0f);
  Run(Bytes{OP_ECHO, 30, S8(-10)});  // d = -51
  for (uint32_t i = 0; i < 461; ++i) ASSERT_EQ(out()[i], static_cast<float>(2.0 + g * 2.0)) << i;
  for (uint32_t i = 461; i < 512; ++i) ASSERT_EQ(out()[i], 2.0f) << i;
}

TEST_F(ProcessorTest, FlangeAddsTheSignalReadAhead) {
  // offset 0, sweep 0: doubled.
  Allocate(512);
  for (uint32_t i = 0; i < 512; ++i) out()[i] = i * 0.5f;
  Run(Bytes{OP_FLANGE, 0, 0});
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(out()[i], i * 1.0f) << i;
  // offset 3 (30 samples) and sweep 50: j = i + trunc(acc + 30), acc += 0.005.
  Allocate(512);
  for (uint32_t i = 0; i < 512; ++i) out()[i] = static_cast<float>(i + 1);
  Run(Bytes{OP_FLANGE, 3, 50});
  double acc = 0.0;
  for (uint32_t i = 0; i < 512; ++i) {
    const int64_t j = i + static_cast<int64_t>(acc + 30);
    acc += 50 * static_cast<double>(0.0001f);
    // Past the end the read gives 0.0.
    const float ahead = j < 512 ? static_cast<float>(j + 1) : 0.0f;
    ASSERT_EQ(out()[i], static_cast<float>(i + 1) + ahead) << i;
  }
  EXPECT_EQ(out()[511], 512.0f);
  // A negative offset reads behind; before position 0 it reads 0.0.
  Allocate(512);
  FillOutput(1.0f);
  Run(Bytes{OP_FLANGE, S8(-1), 0});
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(out()[i], 1.0f) << i;
  EXPECT_EQ(out()[10], 2.0f);
  EXPECT_EQ(out()[20], 3.0f);
}

TEST_F(ProcessorTest, FoldClampsDrivesAndFolds) {
  const struct {
    int inputGain, drive;
    float in, out;
  } cases[] = {
      {2, 4, 20000, 25536},                             // clamp leaves 20000, drive 40000, one fold
      {2, 2, -40000, -32767},                           // clamp at -32767, no fold
      {2, 2, 40000, 32768},                             // the upper bound is 32768
      {2, 1, 40000, 16384},                             // drive 1: a hard clip, then halved
      {2, 1, -50000, -16383.5f}, {4, 2, 20000, 32768},  // 40000 clamped to 32768
      {2, 6, 30000, -24464},                            // 90000 -> -24464
      {2, 8, 30000, -11070},                            // 120000 -> -54464 -> -11070
      {0, 2, 30000, 0},          {2, -2, 100, -100},
  };
  for (const auto& c : cases) {
    Allocate(512);
    out()[0] = c.in;
    Run(Bytes{OP_FOLD, S8(c.inputGain), S8(c.drive)});
    double x = c.in * (c.inputGain * 0.5);
    x = std::min(32768.0, std::max(-32767.0, x)) * (c.drive * 0.5);
    EXPECT_EQ(out()[0], c.out) << c.in << " " << c.drive << " (x " << x << ")";
  }
}

// The comb as its definition reads: every sample, every tap, in order.
void CombByDefinition(std::vector<float>& out, int gain, int spacing) {
  const double g = gain * HUNDREDTH;
  const int64_t v = spacing * 40, n = static_cast<int64_t>(out.size());
  for (int64_t l = 0; l < n; ++l) {
    for (int i = 1; i <= 99; ++i) {
      const int64_t t = l - i * v;
      if (t >= 1) out[l] = static_cast<float>(out[l] + g * ((1.0 / i) * (t < n ? out[t] : 0.0f)));
    }
  }
}

TEST_F(ProcessorTest, CombMatchesItsDefinitionOnEveryVectorUnit) {
  const struct {
    uint32_t n;
    int gain, spacing;
  } cases[] = {{512, 50, 1},      {1024, -70, 1}, {2048, 100, 2}, {512, 90, 0},
               {1536, 40, 5},     {512, 127, -1}, {2560, 20, -3}, {1024, 60, 127},
               {512, -128, -128}, {4096, 35, 1},  {8192, 10, -1}};
  for (CombKernelLevel level : {COMB_KERNEL_BASELINE, COMB_KERNEL_AVX2, COMB_KERNEL_AVX512}) {
    if (!UseCombKernel(level)) continue;  // the processor lacks this unit
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (const auto& c : cases) {
      Allocate(c.n);
      std::vector<float> expected(c.n);
      for (uint32_t i = 0; i < c.n; ++i) out()[i] = expected[i] = value(random);
      // Signed zeros: adding +0.0 to -0.0 gives +0.0, so a tap that does not
      // exist must not be added at all.
      for (uint32_t i = 0; i < c.n; i += 97) out()[i] = expected[i] = -0.0f;
      CombByDefinition(expected, c.gain, c.spacing);
      Run(Bytes{OP_COMB, S8(c.gain), S8(c.spacing)});
      for (uint32_t i = 0; i < c.n; ++i)
        ASSERT_EQ(FloatBits(out()[i]), FloatBits(expected[i]))
            << "kernel " << level << ", " << c.gain << "/" << c.spacing << " at " << i;
    }
  }
  UseCombKernel(COMB_KERNEL_BEST);
}

TEST_F(ProcessorTest, CombWithSpacingZeroMultipliesFromPositionOne) {
  Allocate(512);
  FillOutput(1.0f);
  Run(Bytes{OP_COMB, 100, 0});
  EXPECT_EQ(out()[0], 1.0f);
  double product = 1.0;
  for (int i = 1; i <= 99; ++i) product *= 1.0 + 1.0 / i;  // = 100
  for (uint32_t i = 1; i < 512; ++i) ASSERT_NEAR(out()[i], product, 1e-3) << i;
}

TEST_F(ProcessorTest, CombNeverUsesPositionZeroAsATap) {
  Allocate(512);
  out()[0] = 1000.0f;
  Run(Bytes{OP_COMB, 100, 1});
  for (uint32_t i = 1; i < 512; ++i) ASSERT_EQ(out()[i], 0.0f) << i;
  out()[1] = 1.0f;
  Run(Bytes{OP_COMB, 100, 1});
  EXPECT_EQ(out()[41], 1.0f);
  EXPECT_EQ(out()[81], 1.5f);  // taps at 41 (1.0) and 1 (1.0 / 2)
}

class EnvelopeTest : public SynthOpTest {};

TEST_F(EnvelopeTest, SegmentsStartOneSampleEarlyAndMeet) {
  const struct {
    uint32_t n;
    int startPct, endPct;
    int64_t first, lastWritten;
  } cases[] = {
      {51200, 20, 40, 10239, 20478},  // lenS = 10240.0: the next one starts at 20479
      {51200, 40, 60, 20479, 30718}, {1536, 1, 3, 15, 44},      // ends at 44 ...
      {1536, 3, 5, 46, 75},                                     // ... but the next starts at 46
      {512, 0, 100, 0, 511},         {512, 90, 120, 460, 511},  // cut at n - 1
  };
  for (const auto& c : cases) {
    Allocate(c.n);
    float* buffer = mod(1);
    FillOutput(0);
    for (uint32_t i = 0; i < c.n; ++i) buffer[i] = -5.0f;
    WriteEnvelopeSegment(buffer, c.startPct, 100, c.endPct, 50, c.n);
    for (int64_t p = 0; p < c.n; ++p) {
      const bool written = p >= c.first && p <= c.lastWritten;
      ASSERT_EQ(buffer[p] != -5.0f, written) << c.n << " " << c.startPct << " at " << p;
    }
    EXPECT_EQ(buffer[c.first], static_cast<float>(HUNDREDTH * 100)) << c.n << " " << c.startPct;
  }
}

TEST_F(EnvelopeTest, LevelStepsBySinglePrecisionSlope) {
  Allocate(512);
  float* buffer = mod(2);
  WriteEnvelopeSegment(buffer, 10, -20, 60, 80, 512);
  const double len = 50 * HUNDREDTH * 512;
  const float slope = static_cast<float>(100 * HUNDREDTH / len);
  double value = HUNDREDTH * -20;
  const int64_t first = static_cast<int64_t>(512 * HUNDREDTH * 10);
  const int64_t last = first + static_cast<int64_t>(static_cast<float>(len));
  EXPECT_EQ(first, 51);
  for (int64_t p = first; p < last; ++p) {
    ASSERT_EQ(buffer[p], static_cast<float>(value)) << p;
    value += slope;
  }
  EXPECT_EQ(buffer[last], 0.0f);
}

TEST_F(EnvelopeTest, NothingWrittenForEmptyOrLateSegments) {
  const struct { int startPct, endPct; } cases[] = {{30, 30}, {101, 150}, {120, 90}, {50, 20}};
  for (const auto& c : cases) {
    Allocate(512);
    WriteEnvelopeSegment(mod(3), c.startPct, 100, c.endPct, 0, 512);
    for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(mod(3)[i], 0.0f) << c.startPct << " " << c.endPct;
  }
}

TEST_F(EnvelopeTest, NegativePositionsAreSkippedWhileTheLevelAdvances) {
  Allocate(512);
  WriteEnvelopeSegment(mod(4), -50, 0, 50, 100, 512);
  const int64_t first = static_cast<int64_t>(512 * HUNDREDTH * -50);  // -255
  const float slope = static_cast<float>(100 * HUNDREDTH / (100 * HUNDREDTH * 512));
  double value = 0;
  for (int64_t p = first; p < 0; ++p) value += slope;
  EXPECT_EQ(mod(4)[0], static_cast<float>(value));
  EXPECT_NEAR(mod(4)[0], 0.5f, 0.01f);
}

TEST_F(EnvelopeTest, DecayThenReleaseToTheEnd) {
  // start 0, attack 0, hold 0, decay 43, sustain 0, sustainLevel 0,
  // release 100, peak 100, base 0.
  Allocate(51200);
  for (uint32_t i = 0; i < 51200; ++i) mod(1)[i] = 7.0f;
  Run(Envelope(1, 0, 0, 0, 43, 0, 0, 100, 100, 0));
  const int64_t decayEnd = static_cast<int64_t>(static_cast<float>(43 * HUNDREDTH * 51200));
  EXPECT_EQ(mod(1)[0], 1.0f);
  const int64_t releaseStart = static_cast<int64_t>(51200 * HUNDREDTH * 43);
  // The decay would end at 22015, where the release starts a sample early.
  EXPECT_EQ(decayEnd, 22016);
  EXPECT_EQ(releaseStart, 22015);
  EXPECT_LT(mod(1)[releaseStart - 1], 0.001f);
  EXPECT_GT(mod(1)[releaseStart - 1], 0.0f);
  for (int64_t p = 1; p < releaseStart; ++p) ASSERT_LT(mod(1)[p], mod(1)[p - 1]) << p;
  for (int64_t p = releaseStart; p < 51200; ++p) ASSERT_EQ(mod(1)[p], 0.0f) << p;
}

TEST_F(EnvelopeTest, FullShapeAndTargets) {
  // attack 10 % from base 20 to peak 100, hold 10 %, decay 20 % to 50,
  // sustain 30 %, release 20 % to base: into buffer 8, leaving the others.
  Allocate(51200);
  Run(Envelope(8, 5, 10, 10, 20, 30, 50, 20, 100, 20));
  const float* e = mod(8);
  EXPECT_EQ(e[0], 0.0f);                                    // before the attack
  EXPECT_EQ(e[2559], static_cast<float>(HUNDREDTH * 20));   // 5 % starts at 2559
  EXPECT_NEAR(e[7678], 1.0f, 1e-3);                         // end of the attack
  EXPECT_EQ(e[7679], static_cast<float>(HUNDREDTH * 100));  // hold
  EXPECT_EQ(e[12798], static_cast<float>(HUNDREDTH * 100));
  EXPECT_EQ(e[30000], static_cast<float>(HUNDREDTH * 50));  // sustain
  EXPECT_NEAR(e[48638], 0.2f, 1e-3);                        // end of the release at 95 %
  EXPECT_EQ(e[50000], 0.0f);
  for (int k = 1; k < 8; ++k) EXPECT_EQ(mod(k)[30000], 0.0f) << k;
  // A second envelope overwrites only what its own segments cover.
  Run(Envelope(8, 50, 10, 0, 0, 0, 0, 0, 0, 100));
  EXPECT_EQ(e[35000], static_cast<float>(HUNDREDTH * 50));
  EXPECT_EQ(e[25599], static_cast<float>(HUNDREDTH * 100));  // its attack from base 100 at 50 %
  EXPECT_NEAR(e[30717], 0.0f, 1e-3);
  EXPECT_EQ(e[2559], static_cast<float>(HUNDREDTH * 20));
}

TEST_F(EnvelopeTest, StartAbove100WritesNothing) {
  Allocate(512);
  Run(Envelope(2, 101, 5, 5, 5, 5, 50, 5, 100, 10));
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(mod(2)[i], 0.0f) << i;
}

}  // namespace
