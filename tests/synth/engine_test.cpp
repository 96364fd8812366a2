// The engine: Patch length, the op stream's end, refusals, the buffers and
// the normalisation with its 16-bit peak search.
#include <cmath>
#include <limits>

#include "synth/prepare.h"
#include "synth_test_util.h"

namespace {

// Holds what Render copies out of SynthBuffers before they are released, so a test can still
// compare runs once the memory has been given back.
struct RenderResult {
  int result = 0;
  uint32_t n = 0;
  int32_t peak = 0;
  std::vector<float> output;  // n values
  bool restZero = true;       // output and scratch 0.0 from n to the spare
};

// Takes the Patch by value, so RenderPatch gets its own writable copy of the bytes. On result 0 it
// copies n, peak and the first n output floats, then scans the tail. ReleaseSynthBuffers runs
// whether or not the Patch was refused.
RenderResult Render(Bytes patch) {
  RenderResult r;
  SynthBuffers b;
  r.result = RenderPatch(patch.data(), static_cast<uint32_t>(patch.size()), b);
  if (r.result == 0) {
    r.n = b.n;
    r.peak = b.peak;
    r.output.assign(b.output, b.output + b.n);
    // The bound is inclusive, so index SYNTH_MAX_SAMPLES, the spare float after the longest
    // render, is checked too. Comparing bits means a -0.0 left behind also clears restZero.
    for (uint32_t i = b.n; i <= SYNTH_MAX_SAMPLES; ++i) {
      if (FloatBits(b.output[i]) != 0 || FloatBits(b.scratch[i]) != 0) r.restZero = false;
    }
    // A successful render has already given back its modulation buffers, leaving only output and
    // scratch for the caller.
    EXPECT_EQ(b.modulation, nullptr);
  }
  ReleaseSynthBuffers(b);
  return r;
}

// Each length unit is 512 samples: 1 unit gives 512, 20 units give 10240, and 1024 units, the
// longest accepted, fill SYNTH_MAX_SAMPLES.
TEST(RenderPatch, LengthUnitsGiveSampleCount) {
  const struct {
    uint16_t units;
    uint32_t n;
  } cases[] = {{1, 512}, {20, 10240}, {1024, SYNTH_MAX_SAMPLES}};
  for (const auto& c : cases) {
    const RenderResult r = Render(MakePatch(c.units, {Oscillator(OP_SINE, 880, 1000)}));
    ASSERT_EQ(r.result, 0) << c.units;
    EXPECT_EQ(r.n, c.n);
    EXPECT_TRUE(r.restZero) << c.units;
  }
}

// Each case must give -1: no bytes, a single byte, lengths 0, 1025 and 0xFFFF, and ops whose
// modulation index has no buffer (9, -1 read as 255, 12, -128). A refusal leaves all three buffer
// pointers null.
TEST(RenderPatch, RefusesWhatTheBuffersHaveNoRoomFor) {
  const Bytes cases[] = {
      Bytes{},
      Bytes{1},
      MakePatch(0, {}),
      MakePatch(1025, {}),
      MakePatch(0xFFFF, {}),
      MakePatch(1, {Oscillator(OP_SINE, 440, 100, 9, 0)}),
      MakePatch(1, {Oscillator(OP_SAW, 440, 100, 0, -1)}),
      MakePatch(1, {Bytes{OP_NOISE, 10, 0, 9}}),
      MakePatch(1, {Bytes{OP_GAIN, 50, S8(-128)}}),
      MakePatch(1, {Bytes{OP_LOWPASS, 10, 0, 1, 0, 12}}),
      MakePatch(1, {Bytes{OP_HIGHPASS, 0, 1, 0, 0, 1, 0, 0, 0, 0, 9}}),
  };
  // Taken before any case runs, so the check at the end shows that a refused Patch draws no noise,
  // meaning each one is refused before its ops run.
  const uint32_t noise = NoiseState();
  for (const Bytes& patch : cases) {
    SynthBuffers b;
    EXPECT_EQ(
        RenderPatch(const_cast<uint8_t*>(patch.data()), static_cast<uint32_t>(patch.size()), b), -1)
        << ::testing::PrintToString(patch);
    EXPECT_EQ(b.output, nullptr);
    EXPECT_EQ(b.scratch, nullptr);
    EXPECT_EQ(b.modulation, nullptr);
  }
  EXPECT_EQ(NoiseState(), noise);
}

TEST(RenderPatch, OpStreamEndsAtUnknownCodeOrTruncatedOp) {
  const Bytes sine = Oscillator(OP_SINE, 880, 1000);
  const Bytes square = Oscillator(OP_SQUARE, 880, 1000);
  const RenderResult alone = Render(MakePatch(1, {sine}));
  ASSERT_EQ(alone.result, 0);
  // What follows the end of the stream, even a bad modulation index, never runs.
  for (uint8_t unknown : {0x0A, 0x0C, 0x0F, 0x80, 0x89, 0xFE}) {
    // The unknown code ends the stream, so the square and the gain with modulation index 99 are
    // neither run nor checked. The output matches the sine alone, bit for bit.
    const RenderResult r =
        Render(MakePatch(1, {sine, Bytes{unknown}, square, Bytes{OP_GAIN, 1, 99}}));
    ASSERT_EQ(r.result, 0) << int(unknown);
    EXPECT_EQ(r.output, alone.output) << int(unknown);
  }
  // No OP_END, and an op cut short by the end of the bytes.
  Bytes cut = MakePatch(1, {sine});
  // Dropping the last byte removes the Patch's closing OP_END, so the stream now ends where the
  // bytes end.
  cut.pop_back();
  EXPECT_EQ(Render(cut).output, alone.output);
  // Every proper prefix of the square op, from its code alone to all but its last byte, is ignored
  // rather than run with missing operands.
  for (size_t keep = 1; keep < square.size(); ++keep) {
    Bytes truncated = cut;
    truncated.insert(truncated.end(), square.begin(), square.begin() + keep);
    EXPECT_EQ(Render(truncated).output, alone.output) << keep;
  }
  // An OP_WAVE whose dataLength runs past the bytes.
  Bytes wave = cut;
  const Bytes w = Wave(0, 1, {1000, 2000});
  // All but the last byte of the wave is appended, so its declared dataLength reaches one byte
  // past the end and the whole op is skipped.
  wave.insert(wave.end(), w.begin(), w.end() - 1);
  EXPECT_EQ(Render(wave).output, alone.output);
}

// With no ops the output stays 0.0 and the peak is 0. Normalising then gives 0 times an infinite
// scale, which is not-a-number, at every sample. The converter writes each of those as 0.
TEST(RenderPatch, EmptyPatchGivesNotANumberStoredAsZero) {
  const RenderResult r = Render(MakePatch(1, {}));
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.peak, 0);
  // Filled with 0xAA first, so an all-zero result shows that the converter wrote every one of the
  // 2n bytes.
  Bytes converted(2 * r.n, 0xAA);
  ConvertToModuleSamples(r.output.data(), r.n, converted.data());
  for (uint32_t i = 0; i < r.n; ++i) ASSERT_TRUE(std::isnan(r.output[i])) << i;
  EXPECT_EQ(converted, Bytes(2 * r.n, 0));
}

// A peak of 4000 gives the scale 32767 / 4000. So 1000 becomes 8191.75 and -4000 becomes -32767,
// while the samples after the wave stay 0.0.
TEST(RenderPatch, LoudestSampleBecomes32767) {
  // A wave of words 1000 and -4000 rises to -32767 exactly.
  const RenderResult r = Render(MakePatch(1, {Wave(0, 1, {1000, -4000})}));
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(r.peak, 4000);
  EXPECT_EQ(r.output[0], static_cast<float>(32767.0 / 4000 * 1000));
  EXPECT_EQ(r.output[1], -32767.0f);
  EXPECT_TRUE(r.restZero);
}

// Only reuses SynthOpTest's Allocate, out, mod and Run to call the engine's helpers directly.
class NormaliseTest : public SynthOpTest {};

// The peak comes from each sample truncated to an integer, with its magnitude kept in 16 bits.
// 40000 gives 40000 - 65536 = -25536, which loses to 1000. 65536 and 131072 give 0, and NaN and
// 3e9 truncate to INT32_MIN and count as 0. Scaling by 32767 / peak is not limited, so a peak of 0
// gives infinities and NaN.
TEST_F(NormaliseTest, PeakSearchCountsMagnitudesIn16Bits) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> in;
    int32_t peak;
    std::vector<float> out;  // NaN where the result is not-a-number
  } cases[] = {
      // 40000 reads as -25536: the peak is 1000, the scale 32.767.
      {{40000.0f, 1000.0f}, 1000, {1310680.0f, 32767.0f}},
      // 70000 counts as 4464.
      {{70000.0f, 100.0f},
       4464,
       {static_cast<float>(32767.0 / 4464 * 70000), static_cast<float>(32767.0 / 4464 * 100)}},
      {{-12.5f, 3.75f},
       12,
       {static_cast<float>(32767.0 / 12 * -12.5), static_cast<float>(32767.0 / 12 * 3.75)}},
      // Nothing survives truncation: infinities of each sign, 0 x inf.
      {{0.4f, -0.7f, 0.0f}, 0, {inf, -inf, NAN}},
      {{65536.0f, -131072.0f, 0.5f}, 0, {inf, -inf, inf}},
      {{NAN, 3e9f, 2.0f}, 2, {NAN, static_cast<float>(32767.0 / 2 * 3e9), 32767.0f}},
  };
  for (const auto& c : cases) {
    Allocate(512);
    // Only the first n floats take part in the peak search and the scaling.
    buffers.n = static_cast<uint32_t>(c.in.size());
    std::copy(c.in.begin(), c.in.end(), out());
    EXPECT_EQ(NormaliseOutput(buffers), c.peak) << c.in[0];
    for (size_t i = 0; i < c.out.size(); ++i) {
      if (std::isnan(c.out[i])) {
        EXPECT_TRUE(std::isnan(out()[i])) << c.in[0] << " " << i;
      } else {
        EXPECT_EQ(out()[i], c.out[i]) << c.in[0] << " " << i;
      }
    }
  }
}

// The values follow the linear congruential state traced in generators_test.cpp. Reseeding with 1
// afterwards leaves the source as the fixture and generator tests expect it.
TEST(Noise, ClassicRuntimeSequence) {
  SeedNoise(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int e : expected) EXPECT_EQ(NextNoise(), e);
  SeedNoise(1);
}

// TruncToInt drops the fraction toward zero and gives INT32_MIN for anything outside int32 or not
// finite. So -2147483648.9, a true result, and 2147483648.0, an overflow, give the same value.
TEST(Truncation, NotANumberAndOutOfRangeGiveInt32Min) {
  const struct {
    double x;
    int32_t result;
  } cases[] = {{12.9, 12},
               {-12.9, -12},
               {2147483647.9, 2147483647},
               {-2147483648.9, INT32_MIN},
               {2147483648.0, INT32_MIN},
               {-2147483649.0, INT32_MIN},
               {1e300, INT32_MIN},
               {std::numeric_limits<double>::infinity(), INT32_MIN},
               {NAN, INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(TruncToInt(c.x), c.result) << c.x;
  // Halves round upward, as floor of x + 0.5 would: 2.5 to 3 and -2.5 to -2. 200.45 rounding to
  // 200 is the saw's period in generators_test.cpp.
  EXPECT_EQ(RoundToInt(2.5), 3);
  EXPECT_EQ(RoundToInt(-2.5), -2);
  EXPECT_EQ(RoundToInt(200.45), 200);
}

// n is only 512, yet the sum reaches position SYNTH_MAX_SAMPLES - 1, and the spare float at
// SYNTH_MAX_SAMPLES stays 0.0.
TEST_F(NormaliseTest, AddScratchToOutputCoversTheWholeBuffer) {
  Allocate(512);
  buffers.output[SYNTH_MAX_SAMPLES - 1] = 1.5f;
  buffers.scratch[SYNTH_MAX_SAMPLES - 1] = 2.0f;
  buffers.scratch[3] = -1.0f;
  AddScratchToOutput(buffers);
  EXPECT_EQ(out()[SYNTH_MAX_SAMPLES - 1], 3.5f);
  EXPECT_EQ(out()[3], -1.0f);
  EXPECT_EQ(out()[SYNTH_MAX_SAMPLES], 0.0f);
}

// Modulation buffer 0 reads 1.0 everywhere, so an index of 0 leaves a value unchanged. The other
// buffers, output and scratch start at 0.0, spare float included.
TEST_F(NormaliseTest, BuffersStartAsStated) {
  Allocate(1536);
  for (uint32_t i = 0; i < buffers.n; ++i) {
    ASSERT_EQ(mod(0)[i], 1.0f);
    for (int k = 1; k < MOD_BUFFER_COUNT; ++k) ASSERT_EQ(mod(k)[i], 0.0f);
    ASSERT_EQ(out()[i], 0.0f);
    ASSERT_EQ(buffers.scratch[i], 0.0f);
  }
  EXPECT_EQ(out()[SYNTH_MAX_SAMPLES], 0.0f);
  EXPECT_EQ(buffers.scratch[SYNTH_MAX_SAMPLES], 0.0f);
}

}  // namespace
