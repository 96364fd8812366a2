// Conversion of rendered samples to XM delta words, and the render of a
// table of Patches into a module.
#include <cmath>
#include <limits>

#include "synth/prepare.h"
#include "synth_test_util.h"

namespace {

// Out-of-range values clamp to plus or minus 32767, never -32768, and in-range values truncate
// toward zero, so -0.99 gives 0. NaN gives 0 and the infinities clamp.
TEST(ConvertSample, ClampsSymmetricallyAndTruncates) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    int16_t s;
  } cases[] = {{40000.0f, 32767}, {-40000.0f, -32767}, {12.9f, 12},        {-12.9f, -12},
               {32767.9f, 32767}, {-32768.0f, -32767}, {-0.99f, 0},        {NAN, 0},
               {inf, 32767},      {-inf, -32767},      {1310680.0f, 32767}};
  for (const auto& c : cases) EXPECT_EQ(ConvertSample(c.x), c.s) << c.x;
}

// Each word is s[i] - s[i-1] modulo 65536, starting from 0. For example, -32767 - 32767 = -65534,
// which wraps to 2, and 100 - (-32767) = 32867. Each word is written low byte first. The offsets 1
// and 3 show that no alignment is needed, and bytes outside the 12 written bytes keep their 0xEE
// fill.
TEST(ConvertToModuleSamples, DeltaWordsLittleEndianAtAnyOffset) {
  const float in[] = {32767.0f, -32767.0f, -40000.0f, 100.5f, NAN, -1.0f};
  // s = 32767, -32767, -32767, 100, 0, -1; deltas modulo 65536.
  const uint16_t words[] = {32767, 2, 0, 32867, static_cast<uint16_t>(-100), 0xFFFF};
  for (size_t offset : {0, 1, 3}) {
    Bytes module(20, 0xEE);
    ConvertToModuleSamples(in, 6, module.data() + offset);
    for (size_t i = 0; i < offset; ++i) EXPECT_EQ(module[i], 0xEE);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(module[offset + 2 * i], words[i] & 0xFF) << offset << " " << i;
      EXPECT_EQ(module[offset + 2 * i + 1], words[i] >> 8) << offset << " " << i;
    }
    for (size_t i = offset + 12; i < module.size(); ++i) EXPECT_EQ(module[i], 0xEE);
  }
  // Only -40000 lies beyond the range. 32767 and -32767 fit exactly, and NaN is not counted.
  EXPECT_EQ(CountClippedSamples(in, 6), 1u);
}

// Decodes n delta words at offset back to samples.
std::vector<int16_t> Decode(const Bytes& module, size_t offset, uint32_t n) {
  std::vector<int16_t> s(n);
  int16_t previous = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t delta =
        static_cast<uint16_t>(module[offset + 2 * i] | (module[offset + 2 * i + 1] << 8));
    // Sixteen-bit addition wraps exactly as the deltas did, so the running sum restores each
    // sample.
    previous = static_cast<int16_t>(previous + delta);
    s[i] = previous;
  }
  return s;
}

// Renders the patch on its own and converts each output sample, giving what a table entry should
// hold before delta coding.
std::vector<int16_t> RenderAlone(Bytes patch) {
  SynthBuffers b;
  EXPECT_EQ(RenderPatch(patch.data(), static_cast<uint32_t>(patch.size()), b), 0);
  std::vector<int16_t> s;
  for (uint32_t i = 0; i < b.n; ++i) s.push_back(ConvertSample(b.output[i]));
  ReleaseSynthBuffers(b);
  return s;
}

TEST(RenderPatchTable, WritesEveryEntryAndNothingElse) {
  Bytes tone = MakePatch(1, {Oscillator(OP_SINE, 880, 1000), Bytes{OP_FOLD, 4, 2}});
  Bytes noisy = MakePatch(1, {Bytes{OP_NOISE, 0x10, 0x27, 0}, Oscillator(OP_SINE, 300, 5000)});
  Bytes module(8192);
  for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i * 7 + 3);
  const Bytes before = module;
  // Two entries name each Patch; one area is longer than 2n and odd.
  const uint32_t offsets[] = {11, 1100, 2301, 3500, 0};
  const PatchRef patches[] = {{tone.data(), uint32_t(tone.size())},
                              {noisy.data(), uint32_t(noisy.size())},
                              {tone.data(), uint32_t(tone.size())},
                              {noisy.data(), uint32_t(noisy.size())}};
  // Reseeding before both the table render and the separate renders gives both the same noise
  // sequence.
  SeedNoise(1);
  ASSERT_EQ(RenderPatchTable(module.data(), uint32_t(module.size()), PatchTable{offsets, patches}),
            0);
  const uint32_t afterTable = NoiseState();

  SeedNoise(1);
  const std::vector<int16_t> t1 = RenderAlone(tone), n1 = RenderAlone(noisy),
                             t2 = RenderAlone(tone), n2 = RenderAlone(noisy);
  EXPECT_EQ(NoiseState(), afterTable);  // the noise runs on from entry to entry
  EXPECT_EQ(t1, t2);
  // The two noisy renders differ because the noise state carries over between them instead of
  // restarting.
  EXPECT_NE(n1, n2);
  EXPECT_EQ(Decode(module, 11, 512), t1);
  EXPECT_EQ(Decode(module, 1100, 512), n1);
  EXPECT_EQ(Decode(module, 2301, 512), t2);
  EXPECT_EQ(Decode(module, 3500, 512), n2);
  const std::pair<size_t, size_t> areas[] = {{11, 1035}, {1100, 2124}, {2301, 3325}, {3500, 4524}};
  for (size_t i = 0; i < module.size(); ++i) {
    bool inside = false;
    for (auto [from, to] : areas) inside |= i >= from && i < to;
    if (!inside) {
      ASSERT_EQ(module[i], before[i]) << i;
    }
  }
  // Reseeds so later tests start from the same noise state.
  SeedNoise(1);
}

// The entry at 200 is refused (length 0), and the entry at 3800 would need bytes up to 4824 in a
// 4096-byte module. The call returns -1, yet the entries at 100 and 2000 are still rendered.
TEST(RenderPatchTable, BadEntriesFailButTheOthersAreDone) {
  Bytes tone = MakePatch(1, {Oscillator(OP_SQUARE, 880, 1000)});
  Bytes refused = MakePatch(0, {});
  Bytes module(4096, 0x55);
  const uint32_t offsets[] = {100, 200, 3800, 2000, 0};
  const PatchRef patches[] = {{tone.data(), uint32_t(tone.size())},
                              {refused.data(), uint32_t(refused.size())},
                              {tone.data(), uint32_t(tone.size())},  // 3800 + 1024 does not fit
                              {tone.data(), uint32_t(tone.size())}};
  EXPECT_EQ(RenderPatchTable(module.data(), uint32_t(module.size()), PatchTable{offsets, patches}),
            -1);
  const std::vector<int16_t> expected = RenderAlone(tone);
  // The refused entry at 200 lies inside this area, so an intact decode shows that it wrote
  // nothing.
  EXPECT_EQ(Decode(module, 100, 512), expected);
  EXPECT_EQ(Decode(module, 2000, 512), expected);
  // The entry that does not fit writes nothing, not even the part that would fit.
  for (size_t i = 3800; i < module.size(); ++i) ASSERT_EQ(module[i], 0x55) << i;
  // The first byte past the first area (100 + 1024).
  EXPECT_EQ(module[1124], 0x55);
}

TEST(RenderPatchTable, EmptyTableDoesNothing) {
  Bytes module(16, 1);
  const uint32_t offsets[] = {0};
  // A leading 0 ends the table at once, so the null patch list is not used and the module is left
  // as it was.
  EXPECT_EQ(RenderPatchTable(module.data(), 16, PatchTable{offsets, nullptr}), 0);
  EXPECT_EQ(module, Bytes(16, 1));
}

}  // namespace
