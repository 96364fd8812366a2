// The build tool's readers of the tracker notation, its tuning of samples, and its XM
// writer and packer, on small sources made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/song/song_fixture.h"
#include "tools/songbuild/xm_writer.h"

namespace {

using namespace songbuild;

// Each table pairs a text with whether its parser accepts it and, when it does, the value it must
// produce; for rejected texts only the returned flag is checked.
TEST(SongNotation, NotesVolumeColumnAndEffects) {
  // Notes count from 1 at C-0, twelve per octave: C#4 is 4 x 12 + 1 + 1 = 50 and B-7 is 7 x 12 +
  // 11 + 1 = 96, so C-8 would be 97, the key-off value, and is refused; "---" is the empty note
  // and "===" the key-off.
  struct NoteCase {
    const char* text;
    bool ok;
    int note;
  } notes[] = {{"C-0", true, 1}, {"C#4", true, 50}, {"A-4", true, 58}, {"B-7", true, 96},
               {"---", true, 0}, {"===", true, 97}, {"C-8", false, 0}, {"H-4", false, 0},
               {"C4", false, 0}, {"c-4", false, 0}};
  for (const NoteCase& c : notes) {
    // 255 is none of the expected values, so a parser that returns true without writing its output
    // fails the comparison.
    uint8_t n = 255;
    EXPECT_EQ(c.ok, ParseNote(c.text, n)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.note, n) << c.text;
    }
  }
  // "vNN" sets the volume as 0x10 plus NN in decimal, from v00 = 0x10 to v64 = 0x50. Each other
  // letter picks a high nibble and its two decimal digits the low one, so c15 gives 0x70 + 15 =
  // 0x7F and p16 is refused because 16 does not fit a nibble.
  struct ByteCase {
    const char* text;
    bool ok;
    int byte;
  } volumes[] = {{"...", true, 0},    {"v00", true, 0x10}, {"v64", true, 0x50}, {"v65", false, 0},
                 {"d04", true, 0x64}, {"c15", true, 0x7F}, {"b01", true, 0x81}, {"a02", true, 0x92},
                 {"u03", true, 0xA3}, {"h04", true, 0xB4}, {"p08", true, 0xC8}, {"l02", true, 0xD2},
                 {"r02", true, 0xE2}, {"g09", true, 0xF9}, {"p16", false, 0},   {"x01", false, 0}};
  for (const ByteCase& c : volumes) {
    uint8_t v = 255;
    EXPECT_EQ(c.ok, ParseVolumeColumn(c.text, v)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.byte, v) << c.text;
    }
  }
  // The effect is one character, digits as themselves and letters counted from A = 10, so E is 14,
  // K is 20 and R is 27; the parameter is two hex digits. Two characters, a non-hex digit or a
  // lowercase letter make the text invalid.
  struct EffectCase {
    const char* text;
    bool ok;
    int effect, parameter;
  } effects[] = {{"...", true, 0, 0},     {"037", true, 0, 0x37},  {"A0F", true, 10, 0x0F},
                 {"E93", true, 14, 0x93}, {"R43", true, 27, 0x43}, {"K00", true, 20, 0},
                 {"A0", false, 0, 0},     {"AG0", false, 0, 0},    {"a0F", false, 0, 0}};
  for (const EffectCase& c : effects) {
    // Both outputs start at a value no case expects, so each is checked as actually written.
    uint8_t e = 255, p = 255;
    EXPECT_EQ(c.ok, ParseEffect(c.text, e, p)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.effect, e) << c.text;
      EXPECT_EQ(c.parameter, p) << c.text;
    }
  }
}

// Contains keeps only the pitch class of the note it is given, with C as 0, so G# is found
// whichever octave it is asked in.
TEST(SongNotation, Scales) {
  Scale s;
  // A natural minor holds A, B, C, D, E, F and G, pitch classes 9, 11, 0, 2, 4, 5 and 7.
  ASSERT_TRUE(ParseScale("A minor", s));
  for (int pc : {9, 11, 0, 2, 4, 5, 7}) EXPECT_TRUE(s.Contains(pc)) << pc;
  EXPECT_FALSE(s.Contains(8));  // G#
  // The harmonic form raises G to G#, so 68, a G# five octaves up, is in the scale and G (7) is
  // not.
  ASSERT_TRUE(ParseScale("A harmonic", s));
  EXPECT_TRUE(s.Contains(8 + 12 * 5));
  EXPECT_FALSE(s.Contains(7));
  ASSERT_TRUE(ParseScale("F# major", s));
  EXPECT_TRUE(s.Contains(10));  // A#
  // H is not a note letter and lydian is not among the accepted modes, so both texts fail.
  EXPECT_FALSE(ParseScale("H minor", s));
  EXPECT_FALSE(ParseScale("A lydian", s));
}

// The relative note and finetune make a note sound at its pitch in the player, whose
// sample rate for real note r and finetune f is 8363 x 2^((r - 48)/12 + trunc(f/2)/768).
TEST(SongNotation, TuningPutsNotesAtTheirPitch) {
  // Each frequency is what a sample sounds at when played at 44100 Hz; the notes tested span three
  // octaves around A-4.
  for (double hz : {55.0, 109.7015, 219.403, 441.0, 1000.0}) {
    InstrumentSource ins;
    // nativeNote is a fractional 0-based note with A-4 at 57: 440 Hz gives 57, 55 Hz three octaves
    // down gives 21, and 109.7015 Hz gives a fraction, which exercises the finetune.
    ins.nativeNote = 57 + 12 * std::log2(hz / 440.0);
    for (int note : {33, 45, 57, 69}) {  // A-2 .. A-5
      // r is the real note the player uses: the played note shifted by the instrument's relative
      // note.
      int r = note + ins.RelativeNote();
      double rate =
          8363.0 * std::pow(2.0, (r - 48) / 12.0 + std::trunc(ins.Finetune() / 2.0) / 768.0);
      // A sample recorded at 44100 frames per second and stepped at rate frames per second sounds
      // at hz x rate / 44100.
      double sounding = hz * rate / 44100.0;
      // wanted is equal temperament from A-4 = 440 Hz, so note 69, A-5, is 880 Hz.
      double wanted = 440.0 * std::pow(2.0, (note - 57) / 12.0);
      // 1200 x log2 of the ratio is the error in cents; it must stay within one cent.
      EXPECT_NEAR(0.0, 1200.0 * std::log2(sounding / wanted), 1.0) << hz << " Hz, note " << note;
    }
  }
  // Trace for native C-4 (48): note 48 must play at 44100 Hz, so (r - 48)/12 + trunc(f/2)/768 must
  // equal log2(44100 / 8363), about 2.3987 octaves. Relative 29 gives 29/12 = 2.4167, and finetune
  // -28 gives trunc(-14)/768 = 0.0182 less, so 2.3984, within half a cent.
  InstrumentSource drum;  // native C-4: C-4 plays the sample at 44100 Hz
  drum.nativeNote = 48;
  EXPECT_EQ(29, drum.RelativeNote());
  EXPECT_EQ(-28, drum.Finetune());
}

// Each test gets its own folder, named by process id and test name, holding a two-channel song
// whose channel 1 is called lead, with orders one, two, one and two instruments drawn from the
// same patch "tone"; a test adds patterns/a.txt and then reads the folder.
class SourceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("songbuild_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "patches");
    std::filesystem::create_directories(dir_ / "patterns");
    // Speed 5, bpm 140 and the three orders reappear in the written module's header that a later
    // test checks.
    Write("song.txt",
          "title Tiny\nchannels 2\nchannel 1 lead\nspeed 5\nbpm 140\norder one two one\n");
    Write("texts.txt",
          "composer Nobody\nevent Party 2026\ngreetings Hi to A, B\ncredits Music A, code B\n");
    // Instrument 01 has a two-point volume envelope with its sustain at point 1; instrument 02
    // loops forward and has 100 extra frames, which the layout test reads back as 200 more bytes
    // of 16-bit data.
    Write(
        "instruments.txt",
        "instrument 01 tone\n patch tone\n range C-3 C-6\n tune 440\n volenv 0:64 8:32 sustain 1\n"
        "instrument 02 hit\n patch tone\n drum\n native C-4\n loop forward 0 512\n extra 100\n");
    Write("patches/tone.patch", "length 1\nsine frequency=880 amplitude=8000\nend\n");
  }
  // Removes the folder and everything in it, so a later run of the same test name starts empty.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream truncates any earlier file and closes at the end of the statement, so
    // the file is complete before Read opens it.
    std::ofstream(dir_ / name) << text;
  }
  bool Read(SongSource& song, std::string& error) {
    return ReadSongSources(dir_.string(), song, error);
  }
  std::filesystem::path dir_;
};

// Tracks are laid end to end in a channel: t fills rows 0-3, t:t+12 rows 4-7, t:d2:v32 rows 8-11,
// t:i02:p80 rows 12-15, _4 rows 16-19 and t:t-1 from row 20; channel 2 waits 60 rows and then
// plays t.
TEST_F(SourceDir, TracksArePlacedWithTheirModifiers) {
  Write("patterns/a.txt",
        "track t 4\n00 C-4 01 ... ...\n01 D-4 01 v32 A01\n02 === .. ... ...\n03 E-4 01 ... 403\n"
        "pattern one scale C major\n  lead t t:t+12 t:d2:v32 t:i02:p80 _4 t:t-1\n  2 _60 t\n"
        "pattern two\n  lead t\n");
  SongSource song;
  std::string error;
  ASSERT_TRUE(Read(song, error)) << error;
  ASSERT_EQ(2u, song.patterns.size());
  // Orders name patterns by their index in definition order: one is 0 and two is 1.
  EXPECT_EQ((std::vector<int>{0, 1, 0}), song.orders);
  const std::vector<Cell>& c = song.patterns[0].cells;
  // Cells are row-major with two channels per row.
  auto at = [&](int row, int ch) { return c[row * 2 + ch]; };
  EXPECT_EQ(49, at(0, 0).note);
  // D-4 is 4 x 12 + 2 + 1 = 51, so 12 semitones up gives 63.
  EXPECT_EQ(63, at(5, 0).note);  // D-4 + 12 semitones
  EXPECT_EQ(97, at(6, 0).note);  // a key-off is not transposed
  EXPECT_EQ(0, at(8, 0).note);   // delayed by 2 rows
  EXPECT_EQ(49, at(10, 0).note);
  EXPECT_EQ(0x10 + 32, at(10, 0).volume);  // a note without volume gets v32
  EXPECT_EQ(0x10 + 16, at(11, 0).volume);  // v32 scaled by 32/64
  // The delayed track kept its length: row 12 starts the next one, on instrument 2.
  EXPECT_EQ(49, at(12, 0).note);
  // i02 sets instrument 2 on the cells that carry an instrument.
  EXPECT_EQ(2, at(12, 0).instrument);
  EXPECT_EQ(8, at(12, 0).effect);  // panning on a note with an instrument and no effect
  EXPECT_EQ(0x80, at(12, 0).parameter);
  EXPECT_EQ(2, at(13, 0).instrument);
  EXPECT_EQ(10, at(13, 0).effect) << "an effect already there stays";
  EXPECT_EQ(0, at(14, 0).instrument) << "a key-off gets no instrument";
  EXPECT_EQ(48, at(20, 0).note);  // C-4 - 1 after 4 empty rows
  EXPECT_EQ(49, at(60, 1).note);  // channel 2 by number
  EXPECT_TRUE(song.patterns[0].scale.Contains(0));
  // Pattern two names no scale, which leaves pitchClasses at 0.
  EXPECT_EQ(0, song.patterns[1].scale.pitchClasses);
  EXPECT_EQ(1u, song.patches.size());
  // Both instruments use patch tone, so one patch is kept and both table entries point at index 0.
  EXPECT_EQ((std::vector<int>{0, 0}), song.patchTable);
  EXPECT_TRUE(song.unusedTracks.empty());
}

// Only patterns in the order list count as played: pattern three is defined but never ordered, so
// its track joins spare among the unused ones, which are listed in name order.
TEST_F(SourceDir, ListsTracksThatNoPlayedPatternNames) {
  Write("patterns/a.txt",
        "track t 4\ntrack spare 4\ntrack only_in_unplayed 4\n"
        "pattern one\n  lead t\npattern two\n  lead t\npattern three\n  lead only_in_unplayed\n");
  SongSource song;
  std::string error;
  ASSERT_TRUE(Read(song, error)) << error;
  EXPECT_EQ((std::vector<std::string>{"only_in_unplayed", "spare"}), song.unusedTracks);
}

// Each case replaces a.txt, reads the whole folder again, and needs the given fragment somewhere
// in the error.
TEST_F(SourceDir, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* patterns;
    const char* message;
  } cases[] = {
      {"track t 4\n00 C-9 01 ... ...\n", "a.txt:2: bad note"},
      {"track t 4\n04 C-4 01 ... ...\n", "a.txt:2: a track line starts with its row"},
      {"track t 40\npattern one\n  lead t t\n", "has 80 rows"},
      {"track t 4\n00 C-4 03 ... ...\npattern one\n  lead t\n", "instrument 3"},
      {"pattern one\n  lead nothing\n", "no track named 'nothing'"},
      {"track t 4\n00 B-7 01 ... ...\npattern one\n  lead t:t+1\n", "leaves the note range"},
      {"track t 4\npattern one\n  lead t:q3\n", "bad modifier"},
      {"track t 4\npattern one\n  drums t\n", "unknown channel 'drums'"},
      {"track t 4\npattern one scale A aeolian\n", "a.txt:2: pattern NAME [scale"},
      {"track t 4\npattern one\n", "unknown pattern 'two'"},
  };
  // Worked cases: track t of 40 rows placed twice makes 80 rows; only instruments 1 and 2 exist;
  // B-7 raised by 1 would be 97; no channel is named drums; song.txt orders a pattern two that the
  // last a.txt does not define.
  for (const Case& c : cases) {
    Write("patterns/a.txt", c.patterns);
    // A fresh SongSource per case, so nothing read in an earlier case is left over.
    SongSource song;
    std::string error;
    EXPECT_FALSE(Read(song, error)) << c.patterns;
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// Track t has every column filled on row 0 and a key-off on row 1; pattern two places it on
// channel 2 by number.
TEST_F(SourceDir, WrittenModuleLaysOutHeadersPatternsAndSamples) {
  Write("patterns/a.txt",
        "track t 2\n00 C-4 01 v40 A01\n01 === .. ... ...\npattern one\n  lead t\npattern two\n  2 "
        "t\n");
  SongSource song;
  std::string error;
  ASSERT_TRUE(Read(song, error)) << error;
  BuiltSong built;
  ASSERT_TRUE(BuildSong(song, built, error)) << error;
  const std::vector<uint8_t>& m = built.complete.bytes;
  // 3 orders, 2 channels, speed 5 and bpm 140, as song.txt gives them; the order table from byte
  // 80 starts with patterns 0 and 1.
  EXPECT_EQ(3u, Le16(m.data() + 64));
  EXPECT_EQ(2u, Le16(m.data() + 68));
  EXPECT_EQ(5u, Le16(m.data() + 76));
  EXPECT_EQ(140u, Le16(m.data() + 78));
  EXPECT_EQ(0, m[80]);
  EXPECT_EQ(1, m[81]);
  // Pattern one: a full cell stored plainly, a key-off as mask 0x81, then 126 empty cells.
  size_t p = 336;
  // The first pattern header sits at 336, after the 256-byte order table that starts at 80; its
  // header length is 9, its row count at +5 and its packed size at +7.
  EXPECT_EQ(9u, Le32(m.data() + p));
  EXPECT_EQ(64u, Le16(m.data() + p + 5));
  // 64 rows x 2 channels = 128 cells: one full cell of 5 bytes, the key-off of 2 bytes and 126
  // empty cells of one byte each, 5 + 2 + 126 = 133.
  EXPECT_EQ(5u + 1 + 2 + 125, Le16(m.data() + p + 7));
  // The full cell holds note 49 (C-4), instrument 1, volume v40, effect A (10) with 01; then 0x80
  // for the empty channel 2, 0x81 97 for the key-off, and 0x80 again.
  const uint8_t expected[] = {49, 1, 0x10 + 40, 10, 1, 0x80, 0x81, 97, 0x80};
  EXPECT_EQ(0, std::memcmp(expected, m.data() + p + 9, sizeof expected));
  XmLayout layout = ReadLayout(m);
  ASSERT_EQ(2u, layout.samples.size());
  EXPECT_EQ(built.complete.sampleOffsets[0], layout.samples[0].dataAt);
  // Patch length 1 gives 512 frames, 1024 bytes at two bytes per frame.
  EXPECT_EQ(1024u, layout.samples[0].bytes);
  EXPECT_EQ(1024u + 200, layout.samples[1].bytes);  // the extra frames
  EXPECT_EQ(0x11, layout.samples[1].type);          // 16-bit, forward loop
  EXPECT_EQ(m.size(), layout.end);
  // Volume envelope of instrument 1: two points, sustain at 1, flags on + sustain.
  size_t ins = built.complete.sampleOffsets[0] - 40 - 263;
  // Envelope points are two 16-bit values each from +129, so point 1's frame at +133 is 8; +225
  // holds the point count, +227 the sustain point and +233 the flags.
  EXPECT_EQ(8u, Le16(m.data() + ins + 129 + 4));
  EXPECT_EQ(2, m[ins + 225]);
  EXPECT_EQ(1, m[ins + 227]);
  EXPECT_EQ(3, m[ins + 233]);
  // The two entries share the Patch without noise: identical data.
  EXPECT_EQ(0, std::memcmp(m.data() + layout.samples[0].dataAt, m.data() + layout.samples[1].dataAt,
                           1024));
  // packed.offsets lists each synthesized data area in sample order and ends with 0.
  EXPECT_EQ((std::vector<uint32_t>{layout.samples[0].dataAt, layout.samples[1].dataAt, 0}),
            built.packed.offsets);
}

// The song's module cut to 5000 bytes, given 16 two-byte renders, must be refused with "ends
// inside"; ReadXmLayout must also refuse 100 zero bytes.
TEST(SongPacker, RefusesModulesThatEndInsideTheirHeaders) {
  ASSERT_TRUE(Song().ok) << Song().error;
  std::vector<uint8_t> cut(Song().built.complete.bytes.begin(),
                           Song().built.complete.bytes.begin() + 5000);
  PackedModule packed;
  std::string error;
  EXPECT_FALSE(PackModule(cut, std::vector<uint32_t>(16, 2), packed, error));
  EXPECT_NE(std::string::npos, error.find("ends inside"));
  std::vector<XmInstrumentLayout> instruments;
  EXPECT_FALSE(ReadXmLayout(std::vector<uint8_t>(100, 0), instruments, error));
}

TEST(SongPacker, RefusesAPatchLargerThanItsArea) {
  ASSERT_TRUE(Song().ok) << Song().error;
  std::vector<uint32_t> rendered;
  // Two bytes per frame, as the samples are 16-bit.
  for (const PatchStats& s : Song().built.stats) rendered.push_back(2 * s.frames);
  // Entry 3's render grows by 8193 frames beyond its real size; the error counts samples from 1.
  rendered[3] += 2 * 8192 + 2;  // more than the sample's area
  PackedModule packed;
  std::string error;
  EXPECT_FALSE(PackModule(Song().built.complete.bytes, rendered, packed, error));
  EXPECT_NE(std::string::npos, error.find("sample 4"));
}

}  // namespace
