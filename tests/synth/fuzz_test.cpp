// Arbitrary and mutated byte strings given as Patches: every one is either
// refused or rendered, and none reads or writes outside the buffers (run
// this under the address and undefined-behaviour sanitizers).
#include <random>

#include "synth/prepare.h"
#include "synth_test_util.h"

namespace {

// A short Patch that uses every op.
Bytes EveryOp(std::mt19937& random) {
  // u8 keeps the low byte of a draw, and mod always gives an index below MOD_BUFFER_COUNT.
  auto u8 = [&] { return static_cast<uint8_t>(random()); };
  auto mod = [&] { return static_cast<uint8_t>(random() % MOD_BUFFER_COUNT); };
  Bytes envelope1 = Envelope(1, u8() % 50, u8() % 50, 10, 20, 10, 40, 10, 100, 0);
  // The second envelope takes random operands throughout, its first operand in 1..8.
  Bytes envelope2 = Envelope(1 + random() % 8, u8(), u8(), S8(u8()), S8(u8()), S8(u8()), S8(u8()),
                             S8(u8()), S8(u8()), S8(u8()));
  Bytes lowpass{OP_LOWPASS, u8(), u8(), u8(), mod(), mod()};
  Bytes highpass{OP_HIGHPASS, u8(), u8(), u8(), u8(), u8(), u8(), mod(), mod(), mod(), mod()};
  // Between 0 and 39 random words.
  std::vector<int16_t> words(random() % 40);
  for (auto& w : words) w = static_cast<int16_t>(random());
  // Lengths of 1 to 3 units keep each render short.
  return MakePatch(static_cast<uint16_t>(1 + random() % 3),
                   {envelope1, envelope2, Bytes{OP_NOISE, u8(), u8(), mod()},
                    Oscillator(OP_SAW, u8() * 8, u8() * 100, mod(), mod(), u8() % 3),
                    Oscillator(OP_SINE, u8() * 8, u8() * 100, mod(), mod(), u8() % 3),
                    Oscillator(OP_SQUARE, u8() * 8, u8() * 100, mod(), mod(), u8() % 3),
                    Oscillator(OP_TRIANGLE, u8(), u8() * 100, mod(), mod(), u8() % 3),
                    Wave(u8() % 2, u8() % 2, words), Bytes{OP_GAIN, u8(), mod()}, lowpass,
                    Bytes{OP_ECHO, u8(), u8()}, Bytes{OP_FLANGE, u8(), u8()},
                    Bytes{OP_FOLD, u8(), u8()}, highpass, Bytes{OP_COMB, u8(), u8()}});
}

// Makes 1 to 6 random edits: overwrite a byte, flip one bit, insert a byte, erase one, or cut the
// bytes off at that position. The loop stops once the bytes are empty.
void Mutate(Bytes& b, std::mt19937& random) {
  const int edits = 1 + random() % 6;
  for (int e = 0; e < edits && !b.empty(); ++e) {
    const size_t at = random() % b.size();
    switch (random() % 5) {
      case 0: b[at] = static_cast<uint8_t>(random()); break;
      case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 2: b.insert(b.begin() + at, static_cast<uint8_t>(random())); break;
      case 3: b.erase(b.begin() + at); break;
      case 4: b.resize(at); break;
    }
  }
  // Mostly keep the length short so that many Patches run.
  if (b.size() >= 2 && random() % 8) {
    b[0] = static_cast<uint8_t>(1 + random() % 4);
    b[1] = 0;
  }
}

// Checks the outcome for any bytes. A negative result must leave output null. Otherwise the result
// is 0, n lies between one unit and SYNTH_MAX_SAMPLES, and the floats past n are still 0.0.
void RenderChecked(Bytes bytes) {
  // A copy of exactly the Patch's size, so that any read past it is caught.
  std::vector<uint8_t> patch(bytes);
  // An empty Patch is passed as a null pointer with size 0.
  uint8_t* data = patch.empty() ? nullptr : patch.data();
  SynthBuffers buffers;
  const int result = RenderPatch(data, static_cast<uint32_t>(patch.size()), buffers);
  if (result < 0) {
    ASSERT_EQ(buffers.output, nullptr);
    return;
  }
  ASSERT_EQ(result, 0);
  ASSERT_GE(buffers.n, PATCH_LENGTH_UNIT);
  ASSERT_LE(buffers.n, SYNTH_MAX_SAMPLES);
  // Positions from n on stay 0.0.
  for (uint32_t i = buffers.n; i < std::min(buffers.n + 2048, SYNTH_MAX_SAMPLES + 1); ++i) {
    ASSERT_EQ(FloatBits(buffers.output[i]), 0u) << i;
    ASSERT_EQ(FloatBits(buffers.scratch[i]), 0u) << i;
  }
  ASSERT_EQ(FloatBits(buffers.output[SYNTH_MAX_SAMPLES]), 0u);
  std::vector<uint8_t> samples(2 * buffers.n);
  // Converting every output float, NaN and infinities included, runs the 16-bit conversion on
  // whatever the ops produced.
  ConvertToModuleSamples(buffers.output, buffers.n, samples.data());
  ReleaseSynthBuffers(buffers);
}

TEST(PatchFuzz, ArbitraryByteStrings) {
  std::mt19937 random(20261213);
  for (int k = 0; k < 600; ++k) {
    // Between 0 and 79 random bytes. In 3 of 4 cases with two or more bytes, the first two are
    // rewritten to a length of 1 to 3 units.
    Bytes b(random() % 80);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    if (b.size() >= 2 && random() % 4) {
      b[0] = static_cast<uint8_t>(1 + random() % 3);
      b[1] = 0;
    }
    // Favour codes that are ops.
    for (size_t i = 2; i < b.size(); ++i) {
      // A third of the bytes after the length become codes below 15.
      if (random() % 3 == 0) b[i] = static_cast<uint8_t>(random() % 15);
    }
    ASSERT_NO_FATAL_FAILURE(RenderChecked(b)) << ::testing::PrintToString(b);
  }
  // Noise ops advance the shared source, so it is reseeded to 1 for the tests that follow.
  SeedNoise(1);
}

TEST(PatchFuzz, MutatedPatchesOfEveryOp) {
  std::mt19937 random(4242);
  for (int k = 0; k < 600; ++k) {
    Bytes b = EveryOp(random);
    // Every fourth Patch (k divisible by 4) runs unmutated, so each op's plain form is rendered
    // too.
    if (k % 4) Mutate(b, random);
    ASSERT_NO_FATAL_FAILURE(RenderChecked(b)) << ::testing::PrintToString(b);
  }
  SeedNoise(1);
}

TEST(PatchFuzz, EdgeOperandsAtFullLength) {
  // Extreme operands on the longest Patch: negative spacings, delays and
  // offsets, envelope positions far outside 0..100.
  Bytes b =
      MakePatch(1024, {Envelope(1, 255, 255, -128, -128, -128, 127, -128, -128, 127),
                       Envelope(2, 0, 0, -128, -128, -128, -128, -128, -128, -128),
                       Envelope(3, 0, 0, 127, 127, 127, 127, 127, 127, 127),
                       Oscillator(OP_TRIANGLE, 0, 65535, 2, 3, 1), Bytes{OP_NOISE, 0xFF, 0xFF, 1},
                       Wave(1, 1, {1, 2, 3, 4, 5, 6}), Bytes{OP_ECHO, S8(-128), S8(-128)},
                       Bytes{OP_FLANGE, S8(-128), S8(-128)}, Bytes{OP_FLANGE, 127, 127},
                       Bytes{OP_COMB, 127, S8(-128)}, Bytes{OP_COMB, S8(-128), 127},
                       Bytes{OP_FOLD, 127, 127}, Bytes{OP_LOWPASS, 0xFF, 0xFF, 0, 1, 2},
                       Bytes{OP_HIGHPASS, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0}});
  // The longest length with extreme operands must still be rendered or refused within the buffers,
  // with the sanitizers watching.
  ASSERT_NO_FATAL_FAILURE(RenderChecked(b));
  SeedNoise(1);
}

}  // namespace
