// Patch text: assembling, the error messages, and the disassembly's round trip.
#include <random>

#include "synth/patch_text.h"
#include "synth_test_util.h"

namespace {

// Assembles the text as if it were read from a file named t.patch. A failure is recorded as a
// non-fatal test failure carrying the assembler's message, and the caller still gets whatever
// bytes were produced.
Bytes Assemble(const std::string& text) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(AssemblePatch(text, "t.patch", bytes, error)) << error;
  return bytes;
}

// Operands may come in any order, and any that are left out are zero. The second envelope shows
// this: baseLevel=-5 target=8 hold=-3 becomes Envelope(8, 0, 0, -3, 0, 0, 0, 0, 0, -5).
TEST(PatchText, AssemblesEveryOpAsTheByteCodeLaysItOut) {
  const std::string text = R"(# a drum
length 20        # 20 x 512 samples
envelope target=1 start=0 attack=2 hold=0 decay=30 sustain=0 sustainLevel=0 release=0 peakLevel=100 baseLevel=0
envelope baseLevel=-5 target=8 hold=-3
noise amplitude=1000 ampMod=1
saw frequency=440 amplitude=20000 freqMod=0 ampMod=1 invert=1
sine frequency=65535 amplitude=1
square frequency=258
triangle invert=2
gain percent=-56 mod=8
lowpass cutoff=2000 resonance=2 cutoffMod=3 resonanceMod=4
echo feedback=50 delay=20
flange offset=1 sweep=-2
fold inputGain=2 drive=4
highpass cutoff1=300 resonance1=5 cutoff2=700 resonance2=6 cutoff1Mod=1 resonance1Mod=2 cutoff2Mod=3 resonance2Mod=4
wave format=0 repeat=1 data=00400080ff7f     # hex bytes
wave format=1 data= dataLength=0
comb gain=-128 spacing=127
end
# trailing comments are fine
)";
  // Sixteen-bit operands are little-endian, so 1000 gives E8 03, 2000 gives D0 07, 300 gives 2C 01
  // and 700 gives BC 02. Negative operands are two's-complement bytes, so -128 gives 0x80. A wave
  // op is followed by format, repeat and four length bytes. When dataLength is omitted, it is
  // counted from the hex data: six bytes give 6, 0, 0, 0.
  const Bytes expected =
      MakePatch(20, {Envelope(1, 0, 2, 0, 30, 0, 0, 0, 100, 0),
                     Envelope(8, 0, 0, -3, 0, 0, 0, 0, 0, -5), Bytes{OP_NOISE, 0xE8, 0x03, 1},
                     Oscillator(OP_SAW, 440, 20000, 0, 1, 1), Oscillator(OP_SINE, 65535, 1),
                     Oscillator(OP_SQUARE, 258, 0), Oscillator(OP_TRIANGLE, 0, 0, 0, 0, 2),
                     Bytes{OP_GAIN, S8(-56), 8}, Bytes{OP_LOWPASS, 0xD0, 0x07, 2, 3, 4},
                     Bytes{OP_ECHO, 50, 20}, Bytes{OP_FLANGE, 1, S8(-2)}, Bytes{OP_FOLD, 2, 4},
                     Bytes{OP_HIGHPASS, 0x2C, 0x01, 5, 0xBC, 0x02, 6, 1, 2, 3, 4},
                     Bytes{OP_WAVE, 0, 1, 6, 0, 0, 0, 0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F},
                     Bytes{OP_WAVE, 1, 0, 0, 0, 0, 0}, Bytes{OP_COMB, 0x80, 127}});
  const Bytes bytes = Assemble(text);
  EXPECT_EQ(bytes, expected);
  // The disassembly assembles to the same bytes and prints every operand.
  const std::string again = DisassemblePatch(bytes.data(), bytes.size());
  EXPECT_EQ(Assemble(again), bytes);
  EXPECT_NE(again.find("triangle frequency=0 amplitude=0 freqMod=0 ampMod=0 invert=2"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("wave format=0 repeat=1 dataLength=6 data=00400080ff7f"), std::string::npos)
      << again;
}

TEST(PatchText, BadSourceSaysWhereAndWhat) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"length 20\nsine frequency=440\n", "t.patch:2: missing 'end'"},
      {"length 20\nsinus frequency=440\nend\n", "t.patch:2: unknown op 'sinus'"},
      {"length 20\nsine freq=440\nend\n", "t.patch:2: unknown operand 'freq' for op 'sine'"},
      {"length 20\nsine frequency=65536\nend\n", "t.patch:2: frequency=65536 is out of range"},
      {"length 20\ngain percent=128\nend\n", "t.patch:2: percent=128 is out of range"},
      {"length 20\ngain percent=-129\nend\n", "t.patch:2: percent=-129 is out of range"},
      {"length 20\nlowpass resonance=-1\nend\n", "t.patch:2: resonance=-1 is out of range"},
      {"length 20\nsine ampMod=9\nend\n", "t.patch:2: ampMod=9 is out of range"},
      {"length 20\nsine frequency=0x10\nend\n",
       "t.patch:2: frequency=0x10: the value must be a decimal"},
      {"length 20\nsine frequency\nend\n", "t.patch:2: 'frequency' is not name=value"},
      {"length 20\nsine frequency=1 frequency=2\nend\n",
       "t.patch:2: operand 'frequency' given twice"},
      {"length 0\nend\n", "t.patch:1: length 0 is out of range"},
      {"length 1025\nend\n", "t.patch:1: length 1025 is out of range"},
      {"length\nend\n", "t.patch:1: 'length' takes one"},
      {"# only a comment\n\nsine\nend\n", "t.patch:3: the first line must be 'length N'"},
      {"length 2\nend\nsine\n", "t.patch:3: 'sine' after 'end'"},
      {"length 2\nend\nend\n", "t.patch:3: 'end' after 'end'"},
      {"length 2\nlength 3\nend\n", "t.patch:2: 'length' given twice"},
      {"length 2\nend 1\n", "t.patch:2: 'end' takes no operands"},
      {"length 2\nenvelope start=3\nend\n", "t.patch:2: envelope needs target=1..8"},
      {"length 2\nenvelope target=9\nend\n", "t.patch:2: target=9 is out of range"},
      {"length 2\nwave data=123\nend\n", "t.patch:2: data needs two hex digits"},
      {"length 2\nwave data=zz\nend\n", "t.patch:2: data 'zz' holds a character"},
      {"length 2\nwave dataLength=3 data=0011\nend\n",
       "t.patch:2: dataLength=3 does not match the 2"},
      {"", "t.patch:0: empty Patch"},
  };
  for (const auto& c : cases) {
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(AssemblePatch(c.text, "t.patch", bytes, error)) << c.text;
    // rfind with start position 0 can only match at position 0, so this checks that error begins
    // with the wanted text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error;
  }
}

TEST(PatchText, DisassemblyOfRandomPatchesAssemblesToTheSameBytes) {
  // The fixed seed makes the same 300 patches on every run.
  std::mt19937 random(99);
  const uint8_t codes[] = {OP_NOISE,   OP_SAW,  OP_SINE,   OP_SQUARE, OP_TRIANGLE, OP_GAIN,
                           OP_LOWPASS, OP_ECHO, OP_FLANGE, OP_FOLD,   OP_HIGHPASS, OP_WAVE,
                           OP_COMB,    0x81,    0x85,      0x88};
  for (int k = 0; k < 300; ++k) {
    Bytes b;
    // The length is drawn from 1..1024, the range the assembler accepts; 0 and 1025 are rejected
    // in the error cases above.
    PutU16(b, static_cast<uint16_t>(1 + random() % 1024));
    // Zero to eleven ops, so an empty op stream is also tried.
    const int ops = random() % 12;
    for (int o = 0; o < ops; ++o) {
      const uint8_t code = codes[random() % std::size(codes)];
      Bytes op{code};
      // A wave's seven header bytes are the code, format, repeat and four length bytes. Every
      // other code is padded with random bytes to its fixed size.
      const uint32_t size = code == OP_WAVE ? 7 : OpFixedSize(code);
      while (op.size() < size) op.push_back(static_cast<uint8_t>(random()));
      if (code == OP_WAVE) {
        // The length goes into the low length byte and the three high bytes are cleared. This
        // keeps the header in agreement with the 0 to 8 data bytes appended after it.
        const uint32_t length = random() % 9;
        op[3] = static_cast<uint8_t>(length), op[4] = op[5] = op[6] = 0;
        for (uint32_t i = 0; i < length; ++i) op.push_back(static_cast<uint8_t>(random()));
      }
      b.insert(b.end(), op.begin(), op.end());
    }
    b.push_back(OP_END);
    // Random operand bytes can make a patch the engine refuses. The round trip is checked only on
    // patches PatchRefusalReason accepts.
    if (!PatchRefusalReason(b.data(), b.size()).empty()) continue;  // modulation index beyond 8
    const std::string text = DisassemblePatch(b.data(), b.size());
    Bytes again;
    std::string error;
    // ASSERT stops at the first failing patch and prints its text, so the case can be reproduced.
    ASSERT_TRUE(AssemblePatch(text, "d.patch", again, error)) << error << "\n" << text;
    ASSERT_EQ(again, b) << text;
  }
}

// The notes are comments inside the disassembly. Some examples: with 0x0A at byte 2, the stream
// ends there and bytes 2..4 are listed as 0a0102. The echo op starts at byte 2 of a 4-byte buffer
// and needs 3 bytes. The wave needs 7 + 9 = 16 bytes but finds 10 - 2 = 8.
TEST(PatchText, DisassemblyNotesWhatTheEngineSkips) {
  const struct {
    Bytes bytes;
    const char* note;
  } cases[] = {
      {Bytes{1}, "# not a Patch: 1 bytes"},
      {Bytes{0, 0, OP_END}, "length 0  # out of range"},
      {Bytes{1, 0, OP_GAIN, 5, 0}, "gain percent=5 mod=0\nend  # not in the byte code"},
      {Bytes{1, 0, 0x0A, 1, 2},
       "# byte 2: 0x0A is not an op code; the op stream ends there\nend\n# 3 more bytes, not run: "
       "0a0102"},
      {Bytes{1, 0, OP_ECHO, 1}, "# byte 2: echo needs 3 bytes, 2 remain"},
      {Bytes{1, 0, OP_WAVE, 0, 0, 9, 0, 0, 0, 1}, "# byte 2: wave needs 16 bytes, 8 remain"},
      {Bytes{1, 0, OP_END, 7}, "end\n# 1 more bytes, not run: 07"},
  };
  for (const auto& c : cases) {
    const std::string text = DisassemblePatch(c.bytes.data(), c.bytes.size());
    // A substring search, so a note may sit anywhere in the text.
    EXPECT_NE(text.find(c.note), std::string::npos) << text;
  }
}

// RenderPatch must return -1 exactly when PatchRefusalReason gives a reason, and 0 otherwise. In
// the last case, 0x0A ends the op stream before the gain op that names buffer 9, so that op is
// never checked and the patch is accepted.
TEST(PatchText, RefusalReasonsMatchRenderPatch) {
  const struct {
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {Bytes{}, "shorter than its 2 length bytes"},
      {MakePatch(0, {}), "length 0 is out of range"},
      {MakePatch(1025, {}), "length 1025 is out of range"},
      {MakePatch(3, {Bytes{OP_GAIN, 5, 9}}), "an op names a modulation buffer outside 0..8"},
      {MakePatch(3, {Bytes{OP_GAIN, 5, 8}}), ""},
      {MakePatch(3, {Bytes{0x0A}, Bytes{OP_GAIN, 5, 9}}), ""}};
  for (const auto& c : cases) {
    const std::string reason = PatchRefusalReason(c.bytes.data(), c.bytes.size());
    if (*c.reason) {
      EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    } else {
      EXPECT_EQ(reason, "");
    }
    Bytes copy = c.bytes;
    SynthBuffers b;
    EXPECT_EQ(RenderPatch(copy.data(), static_cast<uint32_t>(copy.size()), b), *c.reason ? -1 : 0);
    // The buffers are released whether the render succeeded or not.
    ReleaseSynthBuffers(b);
  }
}

// The decision is made from the bytes alone. CR LF line ends, tabs and comments still count as
// text. Byte code fails the check, and so does text holding a byte above 0x7F.
TEST(PatchText, TextIsToldFromByteCodeByContent) {
  const std::string text = "length 2\r\n\tsine frequency=3 # x\nend\n";
  EXPECT_TRUE(LooksLikePatchText(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  const Bytes code = MakePatch(20, {Oscillator(OP_SINE, 440, 100)});
  EXPECT_FALSE(LooksLikePatchText(code.data(), code.size()));
  const std::string latin = "length 2 # caf\xe9\nend\n";
  EXPECT_FALSE(LooksLikePatchText(reinterpret_cast<const uint8_t*>(latin.data()), latin.size()));
}

}  // namespace
