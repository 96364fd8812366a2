// The XM loader: header checks, pattern slots, cells, instruments, sample conversion and
// decoding, on small modules built in the test.
#include "player/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

// A one-sample instrument around `sample`, mapped on every note.
XmInstrument With(const XmSample& sample) {
  // Only the sample list is filled here; every other instrument field keeps the builder's default,
  // so callers change header sizes, envelopes or the map on the returned copy.
  XmInstrument in;
  in.samples.push_back(sample);
  return in;
}

// The base song for most cases: the builder's default header and one stored pattern of 4 rows by 4
// channels, with no instruments, so each case changes only the field it probes.
XmSong OnePattern() {
  XmSong song;
  song.patterns.push_back(MakePattern(4, 4));
  return song;
}

// One row of the header-check table: a label, an edit made to OnePattern's song before it is
// built, and the failure the load must record.
struct AcceptCase {
  const char* name;
  std::function<void(XmSong&)> change;
  LoadFailure failure;  // LOAD_FAILURE_NONE = loads
};

// Parameter values are printed as their name alone in test output, since the std::function member
// has nothing readable to print.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptTest : public ::testing::TestWithParam<AcceptCase> {};

// Both the return value and the recorded loadFailure are checked, so a load that fails for a
// different check than the one the case names still fails the test.
TEST_P(AcceptTest, LoadsOrFailsWithTheCheckThatFailed) {
  XmSong song = OnePattern();
  GetParam().change(song);
  LoadedSong loaded(song);
  // LoadSongFrom returns 0 on a load and -1 on any failure, whatever the failure code.
  EXPECT_EQ(GetParam().failure == LOAD_FAILURE_NONE ? 0 : -1, loaded.result);
  EXPECT_EQ(GetParam().failure, loaded.player->loadFailure);
}

// An 8-bit sample of `length` bytes, each a delta of 1, so frames climb by one step at a time
// before the widening to 16 bits.
XmSample Bytes8(uint32_t length) {
  XmSample s;
  s.length = length;
  s.data.assign(length, 1);
  return s;
}

// Most cases come in pairs at a limit: the value just past it fails with that check's code and the
// limit itself loads (256 orders, 64 channels, 256 rows, 16 samples, 4194303 frames). The last
// argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Loader, AcceptTest,
    ::testing::Values(
        AcceptCase{"Plain", [](XmSong&) {}, LOAD_FAILURE_NONE},
        AcceptCase{"NoPatterns", [](XmSong& s) { s.patternCountField = 0; },
                   LOAD_FAILURE_NO_PATTERNS},
        AcceptCase{"SongLength0", [](XmSong& s) { s.songLength = 0; }, LOAD_FAILURE_SONG_LENGTH},
        AcceptCase{"SongLength257", [](XmSong& s) { s.songLength = 257; },
                   LOAD_FAILURE_SONG_LENGTH},
        AcceptCase{"SongLength256", [](XmSong& s) { s.songLength = 256; }, LOAD_FAILURE_NONE},
        AcceptCase{"Channels0", [](XmSong& s) { s.channelCountField = 0; },
                   LOAD_FAILURE_CHANNEL_COUNT},
        AcceptCase{"Channels65", [](XmSong& s) { s.channelCountField = 65; },
                   LOAD_FAILURE_CHANNEL_COUNT},
        AcceptCase{"Channels0x0100", [](XmSong& s) { s.channelCountField = 0x100; },
                   LOAD_FAILURE_CHANNEL_COUNT},
        AcceptCase{"Channels64",
                   [](XmSong& s) {
                     // 64 channels, the largest count the table accepts.
                     s.channelCountField = 64;
                     // The stored pattern is rebuilt at 64 channels so its cells match the
                     // declared count.
                     s.patterns[0] = MakePattern(4, 64);
                   },
                   LOAD_FAILURE_NONE},
        AcceptCase{"Rows257", [](XmSong& s) { s.patterns[0] = MakePattern(257, 4); },
                   LOAD_FAILURE_PATTERN_ROWS},
        AcceptCase{"Rows256", [](XmSong& s) { s.patterns[0] = MakePattern(256, 4); },
                   LOAD_FAILURE_NONE},
        AcceptCase{"Rows0WithData",
                   [](XmSong& s) {
                     // Zero rows alone is not rejected (see
                     // AnEmptyStoredPatternKeepsItsRowsAndHasNoCells); here one byte of data, an
                     // empty packed cell, comes with it and the row check fails.
                     s.patterns[0].rows = 0;
                     s.patterns[0].data = {0x80};
                   },
                   LOAD_FAILURE_PATTERN_ROWS},
        AcceptCase{"EmptyPatternRows300",
                   [](XmSong& s) {
                     // 300 rows pass when the pattern carries no data: the row limit only applies
                     // to patterns with cells to decode.
                     s.patterns[0].rows = 300;
                     s.patterns[0].data.clear();
                   },
                   LOAD_FAILURE_NONE},
        AcceptCase{"Samples17",
                   [](XmSong& s) {
                     XmInstrument in;
                     // 17 default samples, one more than an instrument may hold.
                     in.samples.assign(17, XmSample{});
                     s.instruments.push_back(in);
                   },
                   LOAD_FAILURE_SAMPLE_COUNT},
        AcceptCase{"Samples16",
                   [](XmSong& s) {
                     XmInstrument in;
                     in.samples.assign(16, XmSample{});
                     s.instruments.push_back(in);
                   },
                   LOAD_FAILURE_NONE},
        AcceptCase{"SampleHeader41",
                   [](XmSong& s) {
                     XmInstrument in = With(XmSample{});
                     // The sample header size is checked only when the instrument has samples; the
                     // next case loads with the same size and none.
                     in.sampleHeaderSize = 41;
                     s.instruments.push_back(in);
                   },
                   LOAD_FAILURE_SAMPLE_HEADER_SIZE},
        AcceptCase{"SampleHeader41WithoutSamples",
                   [](XmSong& s) {
                     XmInstrument in;
                     in.sampleHeaderSize = 41;
                     s.instruments.push_back(in);
                   },
                   LOAD_FAILURE_NONE},
        AcceptCase{"Sample4194304Frames",
                   [](XmSong& s) {
                     XmSample big;
                     // The length is rejected from the header field alone; no data bytes are
                     // stored for it.
                     big.length = 4194304;
                     s.instruments.push_back(With(big));
                   },
                   LOAD_FAILURE_SAMPLE_LENGTH},
        AcceptCase{"Sample16Bit4194304Frames",
                   [](XmSong& s) {
                     XmSample big;
                     // A 16-bit sample's byte length is halved to frames with the odd byte
                     // dropped: 8388609 bytes give 4194304 frames, so the limit is on frames, not
                     // bytes.
                     big.length = 2 * 4194304 + 1;
                     big.type = 0x10;
                     s.instruments.push_back(With(big));
                   },
                   LOAD_FAILURE_SAMPLE_LENGTH},
        AcceptCase{"Sample4194303Frames",
                   [](XmSong& s) { s.instruments.push_back(With(Bytes8(4194303))); },
                   LOAD_FAILURE_NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// The heap is capped at 300000 bytes, below the 400000-byte sample, so the load fails with
// OUT_OF_MEMORY. What was allocated before the failure stays held until ArenaDestroy, which brings
// bytesHeld to 0 and leaves no chunks.
TEST(Loader, HeapLimitFailsTheLoadAndDestroyingTheHeapReleasesEverything) {
  XmSong song = OnePattern();
  song.instruments.push_back(With(Bytes8(400000)));
  LoadedSong loaded(song, 300000);
  EXPECT_EQ(-1, loaded.result);
  EXPECT_EQ(LOAD_FAILURE_OUT_OF_MEMORY, loaded.player->loadFailure);
  EXPECT_GT(loaded.player->playerHeap.bytesHeld, 0u);
  ArenaDestroy(loaded.player->playerHeap);
  EXPECT_EQ(0u, loaded.player->playerHeap.bytesHeld);
  EXPECT_EQ(nullptr, loaded.player->playerHeap.chunks);
}

// A finetune effect on a note that maps to no sample writes into the song's empty sample;
// a song loaded next starts from its own, all zero.
TEST(Loader, EachSongHasItsOwnEmptySample) {
  LoadedSong first(OnePattern());
  ASSERT_EQ(first.result, 0);
  ASSERT_NE(first.song().emptySample, nullptr);
  // Writes into the first song's empty sample as a finetune effect would.
  first.song().emptySample->finetune = 8;
  LoadedSong second(OnePattern());
  ASSERT_EQ(second.result, 0);
  const Sample* empty = second.song().emptySample;
  ASSERT_NE(empty, nullptr);
  // The second load gets an empty sample of its own, so the write to the first cannot reach it.
  EXPECT_NE(empty, first.song().emptySample);
  EXPECT_EQ(empty->finetune, 0);
  EXPECT_EQ(empty->length, 0u);
  EXPECT_EQ(empty->loopLength, 0u);
  EXPECT_EQ(empty->volume, 0);
  // Three frames past its zero length read as silence, like the spare frames every loaded sample
  // carries (see ExpectFrames).
  ASSERT_NE(empty->data, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(empty->data[i], 0);
}

TEST(Loader, HeaderFieldsAndFirstSequencerValues) {
  XmSong song = OnePattern();
  // 0x0104 loads as 4 channels, so the count is taken from the low byte; 0x0100 fails in the table
  // above because its low byte is 0.
  song.channelCountField = 0x0104;
  song.songLength = 3;
  song.orders = {0, 0, 0};
  song.restartPosition = 7;
  song.flags = 0x1234;
  song.tempo = 5;
  song.bpm = 170;
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  Song& s = loaded.song();
  EXPECT_EQ(4u, s.channelCount);
  EXPECT_EQ(1, s.globalVolumeSlide);  // the channel count's high byte
  EXPECT_EQ(3, s.songLength);
  EXPECT_EQ(7, s.restartPosition);
  EXPECT_EQ(0x1234, s.flags);
  EXPECT_EQ(5u, s.speed);
  // 705 frames per tick at bpm 170: 120000 / 170 = 705.9, truncated (see the bpm table below).
  EXPECT_EQ(705u, s.samplesPerTick);
  EXPECT_EQ(64u, s.globalVolume);
  EXPECT_EQ(0u, s.tick);
  EXPECT_EQ(0u, s.samplesLeftInTick);
  EXPECT_EQ(0u, s.patternDelay);
  EXPECT_EQ(0, s.nextOrder);
  EXPECT_EQ(0, s.nextRow);
  // Each channel owns two voices, and its voice pointer is set to the first of its pair, voices[2
  // * c].
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(&s.voices[2 * c], s.channels[c].voice);
}

TEST(Loader, TempoFromTheHeaderThroughSetBpm) {
  // The frames follow 120000 / bpm truncated: 125 gives 960, 32 gives 3750, 255 gives 470.6
  // truncated to 470, and 0 gives 120000, the same as bpm 1.
  const uint16_t bpms[] = {0, 32, 125, 255};
  // Expected frames per tick for each bpm above, in the same order.
  const uint32_t frames[] = {120000, 3750, 960, 470};
  for (int i = 0; i < 4; ++i) {
    XmSong song = OnePattern();
    song.bpm = bpms[i];
    LoadedSong loaded(song);
    EXPECT_EQ(frames[i], loaded.song().samplesPerTick) << bpms[i];
  }
}

// A name field as raw bytes and the title the loader should make of it.
struct TitleCase {
  std::vector<uint8_t> name;
  std::string title;
};

// Bytes 0x20 to 0x7F are kept and all others dropped: 0x01, 0x1F, 0x0A, 0x80, 0x90 and 0xFF vanish
// while space and 0x7F stay. A full 20-byte name is kept whole.
TEST(Loader, TitleKeepsThePrintableBytesOfTheName) {
  const TitleCase cases[] = {
      {{'A', 0x01, 'B'}, "AB"},
      {std::vector<uint8_t>(20, 'x'), std::string(20, 'x')},
      {{0x80, 'h', 0xFF, 'i', 0x1F, 0x7F, ' '}, "hi\x7F "},
      {{0x90, 0x0A}, ""},
  };
  for (const TitleCase& c : cases) {
    XmSong song = OnePattern();
    std::vector<uint8_t> image = BuildXm(song);
    // The name field is image bytes 17 to 36; clearing it first makes shorter names end in zero
    // bytes.
    std::memset(image.data() + 17, 0, 20);
    std::memcpy(image.data() + 17, c.name.data(), c.name.size());
    // Loads the patched bytes directly, bypassing the builder, so the name reaches the loader
    // unchanged.
    LoadedSong loaded(image);
    ASSERT_EQ(0, loaded.result);
    EXPECT_EQ(c.title, std::string(loaded.player->title));
  }
}

// With a header size of 300 the loader must skip the bytes past the fields it knows; the cell at
// row 1, channel 2 (index 1 * 4 + 2) still reading note 50 shows the pattern data was found where
// it starts.
TEST(Loader, ALargerHeaderSizeSkipsItsExtraBytes) {
  XmSong song = OnePattern();
  song.patterns[0] = MakePattern(2, 4, {{1, 2, PatternCell{50, 0, 0, 0, 0}}});
  song.headerSize = 300;
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  EXPECT_EQ(50, loaded.song().patternTable[0].cells[1 * 4 + 2].note);
}

// The orders name pattern 1 and pattern 255 while only 3 are stored, so patternCount becomes 256,
// the highest order plus one.
TEST(Loader, OrderTableNamesPatternsBeyondTheStoredOnes) {
  XmSong song;
  song.channelCountField = 2;
  song.songLength = 256;
  song.orders.assign(256, 1);
  song.orders[255] = 255;
  for (int p = 0; p < 3; ++p) song.patterns.push_back(MakePattern(8, 2));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  Song& s = loaded.song();
  EXPECT_EQ(256, s.patternCount);
  EXPECT_EQ(8, s.patternTable[2].rows);
  // Patterns named only by the order table get 64 rows of allocated, all-empty cells, unlike a
  // stored pattern with no data, whose cells stay null.
  for (int p = 3; p < 256; ++p) {
    ASSERT_EQ(64, s.patternTable[p].rows) << p;
    ASSERT_NE(nullptr, s.patternTable[p].cells) << p;
    for (int i = 0; i < 64 * 2; ++i) ASSERT_EQ(0, s.patternTable[p].cells[i].note);
  }
}

// Only the first songLength orders count: order 3 names pattern 200 and is kept in the table, but
// patternCount stays at the 10 stored patterns.
TEST(Loader, OnlyThePlayedPartOfTheOrderTableCreatesPatterns) {
  XmSong song;
  song.songLength = 3;
  song.orders = {0, 1, 2, 200};
  for (int p = 0; p < 10; ++p) song.patterns.push_back(MakePattern(4, 4));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  EXPECT_EQ(10, loaded.song().patternCount);
  EXPECT_EQ(200, loaded.song().orderTable[3]);
}

// A stored pattern with no data keeps its declared rows, even 0 or 300, and gets null cells;
// pattern 1 still decoding note 61 shows the empty one consumed no data bytes.
TEST(Loader, AnEmptyStoredPatternKeepsItsRowsAndHasNoCells) {
  for (uint16_t rows : {64, 0, 300}) {
    XmSong song = OnePattern();
    song.patterns[0].rows = rows;
    song.patterns[0].data.clear();
    song.patterns.push_back(MakePattern(2, 4, {{0, 0, PatternCell{61, 0, 0, 0, 0}}}));
    LoadedSong loaded(song);
    ASSERT_EQ(0, loaded.result);
    EXPECT_EQ(rows, loaded.song().patternTable[0].rows);
    EXPECT_EQ(nullptr, loaded.song().patternTable[0].cells);
    EXPECT_EQ(61, loaded.song().patternTable[1].cells[0].note);
  }
}

// A first byte with the high bit set is a flag byte: 0x01 note, 0x02 instrument, 0x04 volume, 0x08
// effect, 0x10 parameter follow. Any other first byte is the note of a whole five-byte cell. 0x9A
// = 0x80 | 0x10 | 0x08 | 0x02 brings instrument, effect and parameter.
TEST(Loader, CellsUnpackFromFlagBytesAndWholeCells) {
  XmSong song;
  song.channelCountField = 2;
  XmPattern p;
  p.rows = 2;
  p.data = {0x80,                        // row 0 ch 0: nothing, one byte
            0x00, 3, 0x20, 4,    5,      // row 0 ch 1: whole cell with note 0, five bytes
            0x9A, 2, 0x0C, 0x33,         // row 1 ch 0: instrument, effect, parameter
            60,   9, 0x40, 15,   0xFF};  // row 1 ch 1: whole cell, instrument 9 > 8 -> 0
  song.patterns.push_back(p);
  // Eight instruments, so instrument 9 in the last cell is one past them and becomes 0.
  song.instruments.assign(8, XmInstrument{});
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const PatternCell* c = loaded.song().patternTable[0].cells;
  const PatternCell expected[4] = {
      {0, 0, 0, 0, 0}, {0, 3, 0x20, 4, 5}, {0, 2, 0, 0x0C, 0x33}, {60, 0, 0x40, 15, 0xFF}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, std::memcmp(&expected[i], &c[i], sizeof(PatternCell))) << i;
  }
}

// With no instruments stored, instrument 1 in a cell becomes 0, and one all-zero instrument record
// is still there to be read.
TEST(Loader, SongWithoutInstrumentsHasOneEmptyRecord) {
  XmSong song = OnePattern();
  song.patterns[0] = MakePattern(2, 4, {{0, 0, PatternCell{49, 1, 0, 0, 0}}});
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  Song& s = loaded.song();
  EXPECT_EQ(0, s.patternTable[0].cells[0].instrument);
  ASSERT_NE(nullptr, s.instruments);
  Instrument zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &s.instruments[0], sizeof zero));
}

TEST(Loader, InstrumentWithoutSamplesAndAShortHeaderSeeksBack) {
  XmSong song = OnePattern();
  XmInstrument empty;
  // Header size 29 for an instrument without samples; the second instrument's sample reading
  // volume 33 shows the next header is read from where it starts.
  empty.headerSize = 29;
  song.instruments.push_back(empty);
  XmSample s = Bytes8(10);
  s.volume = 33;
  song.instruments.push_back(With(s));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  Instrument zero{};
  EXPECT_EQ(0, std::memcmp(&zero, &loaded.song().instruments[0], sizeof zero));
  ASSERT_NE(nullptr, loaded.song().instruments[1].samples[0]);
  EXPECT_EQ(33, loaded.song().instruments[1].samples[0]->volume);
}

// Envelope flags survive only with at least two points: 1 point clears the volume flags 7, 2 keep
// the panning flags 5, 0 clears them, 12 keep both. Fadeout is doubled in 16 bits: 0x0FFF gives
// 0x1FFE, 0x8001 wraps to 0x0002.
TEST(Loader, InstrumentFieldsEnvelopeFlagsAndFadeout) {
  struct Case {
    uint8_t volumePoints, panningPoints;
    uint16_t fadeout;
    uint8_t volumeFlags, panningFlags;  // expected
    uint16_t doubled;
  };
  const Case cases[] = {
      {1, 2, 0x0FFF, 0, 5, 0x1FFE}, {2, 0, 0x8001, 7, 0, 0x0002}, {12, 12, 0, 7, 5, 0}};
  for (const Case& c : cases) {
    XmSong song = OnePattern();
    XmInstrument in = With(Bytes8(4));
    in.volumePointCount = c.volumePoints;
    in.panningPointCount = c.panningPoints;
    in.volumeFlags = 7;
    in.panningFlags = 5;
    in.fadeout = c.fadeout;
    // The last note's map entry, to show the map is copied up to its end.
    in.sampleMap[95] = 3;
    // The twelfth and last volume point.
    in.volumeEnvelope[11] = {300, 17};
    in.panningEnvelope[0] = {0, 32};
    in.vibratoType = 2;
    in.vibratoSweep = 3;
    in.vibratoDepth = 4;
    in.vibratoRate = 5;
    song.instruments.push_back(in);
    LoadedSong loaded(song);
    ASSERT_EQ(0, loaded.result);
    const Instrument& i = loaded.song().instruments[0];
    EXPECT_EQ(c.volumeFlags, i.volumeEnvelope.flags);
    EXPECT_EQ(c.panningFlags, i.panningEnvelope.flags);
    EXPECT_EQ(c.doubled, i.fadeout);
    EXPECT_EQ(3, i.sampleMap[95]);
    EXPECT_EQ(300, i.volumeEnvelope.points[11].x);
    EXPECT_EQ(17, i.volumeEnvelope.points[11].y);
    EXPECT_EQ(32, i.panningEnvelope.points[0].y);
    EXPECT_EQ(2, i.vibratoType);
    EXPECT_EQ(3, i.vibratoSweep);
    EXPECT_EQ(4, i.vibratoDepth);
    EXPECT_EQ(5, i.vibratoRate);
  }
}

// The point count is capped at 12. A loop start of 11 or more becomes the capped count minus 1:
// count 5 with start 11 gives 4, count 3 with 200 gives 2, count 255 with 255 gives 11. Starts up
// to 10 are kept even past the points, and sustain and loop end are never changed.
TEST(Loader, EnvelopeIndicesStayInsideTheTwelvePoints) {
  struct Case {
    uint8_t count, loopStart, sustain, loopEnd;
    uint8_t boundCount, boundLoopStart;
  };
  const Case cases[] = {
      {14, 3, 20, 30, 12, 3},  // count above 12; sustain and loop end kept
      {5, 7, 9, 9, 5, 7},      // loop start past the points but inside the array: kept
      {5, 10, 0, 0, 5, 10},
      {5, 11, 0, 0, 5, 4},     // the point after it would be outside: last point
      {12, 11, 0, 0, 12, 11},  // the last of 12 points
      {3, 200, 1, 2, 3, 2},
      {255, 255, 0, 0, 12, 11},
  };
  for (const Case& c : cases) {
    XmSong song = OnePattern();
    XmInstrument in = With(Bytes8(4));
    in.volumePointCount = c.count;
    in.volumeLoopStart = c.loopStart;
    in.volumeSustain = c.sustain;
    in.volumeLoopEnd = c.loopEnd;
    in.panningPointCount = c.count;
    in.panningLoopStart = c.loopStart;
    song.instruments.push_back(in);
    LoadedSong loaded(song);
    ASSERT_EQ(0, loaded.result);
    const Instrument& i = loaded.song().instruments[0];
    EXPECT_EQ(c.boundCount, i.volumeEnvelope.pointCount) << int(c.count) << "/" << int(c.loopStart);
    EXPECT_EQ(c.boundLoopStart, i.volumeEnvelope.loopStart)
        << int(c.count) << "/" << int(c.loopStart);
    EXPECT_EQ(c.sustain, i.volumeEnvelope.sustain);
    EXPECT_EQ(c.loopEnd, i.volumeEnvelope.loopEnd);
    EXPECT_EQ(c.boundCount, i.panningEnvelope.pointCount);
    EXPECT_EQ(c.boundLoopStart, i.panningEnvelope.loopStart);
  }
}

// Sample header values in bytes and the frame values, plus loop type, the loader should make of
// them.
struct LoopCase {
  const char* name;
  uint32_t length, loopStart, loopLength;
  uint8_t type;
  uint32_t frames, start, loopFrames;  // expected
  uint8_t loopType;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class LoopConversionTest : public ::testing::TestWithParam<LoopCase> {};

// Every case fills its sample with zero bytes, so only the header fields decide the result.
TEST_P(LoopConversionTest, ConvertsBytesToFramesAndDropsEmptyLoops) {
  const LoopCase& c = GetParam();
  XmSample s;
  s.length = c.length;
  s.loopStart = c.loopStart;
  s.loopLength = c.loopLength;
  s.type = c.type;
  s.data.assign(c.length, 0);
  XmSong song = OnePattern();
  song.instruments.push_back(With(s));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const Sample& sample = *loaded.song().instruments[0].samples[0];
  EXPECT_EQ(c.frames, sample.length);
  EXPECT_EQ(c.start, sample.loopStart);
  EXPECT_EQ(c.loopFrames, sample.loopLength);
  EXPECT_EQ(c.loopType, sample.loopType);
  // is16Bit is bit 4 of the type byte.
  EXPECT_EQ((c.type >> 4) & 1, sample.is16Bit);
}

// Unlooped samples get loop start 0 and a loop length equal to the length. A start past the end
// drops the loop, an end past it is trimmed (150 + 100 over 200 gives 50), and a 32-bit sum that
// wraps is trimmed the same way. 16-bit values halve with the odd byte dropped: 1001, 21 and 41
// give 500, 10 and 20.
INSTANTIATE_TEST_SUITE_P(
    Loader, LoopConversionTest,
    ::testing::Values(LoopCase{"Forward", 200, 10, 20, 1, 200, 10, 20, 1},
                      LoopCase{"LengthZeroLoopDropped", 200, 100, 0, 1, 200, 0, 200, 0},
                      LoopCase{"StartBeyondLength", 200, 300, 50, 2, 200, 0, 200, 0},
                      LoopCase{"EndBeyondLength", 200, 150, 100, 1, 200, 150, 50, 1},
                      LoopCase{"SumWouldOverflow", 200, 150, 0xFFFFFFF0u, 2, 200, 150, 50, 2},
                      LoopCase{"NoLoopType", 200, 10, 20, 0, 200, 0, 200, 0},
                      LoopCase{"Type3Kept", 200, 10, 20, 3, 200, 10, 20, 3},
                      LoopCase{"SixteenBitHalves", 1001, 21, 41, 0x11, 500, 10, 20, 1},
                      LoopCase{"SixteenBitNoLoop", 1001, 0, 0, 0x10, 500, 0, 500, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, SampleFieldsAndTheOddByteOfA16BitSampleGoesToTheNext) {
  XmSample a;
  // Two frames from five bytes.
  a.length = 5;  // 16-bit: 2 frames, the fifth byte is left for the next sample
  a.type = 0x10;
  a.volume = 40;
  a.finetune = -16;
  a.panning = 200;
  a.relativeNote = -12;
  a.packing = 7;
  a.data = DeltaEncode16({1000, -2000});
  XmSample b = Bytes8(3);
  // b's running sums 5, 15, 35 are each widened to the high byte: 1280, 3840, 8960.
  b.data = {10, 20, 30};  // deltas; with a's odd byte first: 5, then 10, 20
  // One delta byte moves from b's data to the end of a's, so the image is the same size but the
  // odd byte sits where a's data ends.
  a.data.push_back(5);
  b.data.pop_back();
  XmInstrument in;
  in.samples = {a, b};
  XmSong song = OnePattern();
  song.instruments.push_back(in);
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const Sample& sa = *loaded.song().instruments[0].samples[0];
  const Sample& sb = *loaded.song().instruments[0].samples[1];
  EXPECT_EQ(2u, sa.length);
  EXPECT_EQ(40, sa.volume);
  EXPECT_EQ(-16, sa.finetune);
  EXPECT_EQ(1, sa.is16Bit);
  EXPECT_EQ(200, sa.panning);
  EXPECT_EQ(-12, sa.relativeNote);
  EXPECT_EQ(7, sa.packing);
  EXPECT_EQ(1000, sa.data[0]);
  EXPECT_EQ(-2000, sa.data[1]);
  // The frame after a's two frames is a zero spare frame.
  EXPECT_EQ(0, sa.data[2]);
  // b's three frames followed by three zero spare frames.
  const int16_t expected[] = {5 * 256, 15 * 256, 35 * 256, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], sb.data[i]) << i;
}

TEST(Loader, EightBitDeltasWrapAndWidenToTheHighByte) {
  XmSample s = Bytes8(4);
  // Each 8-bit running value is multiplied by 256: 127 gives 32512, -128 gives -32768, -1 gives
  // -256.
  s.data = {0x7F, 0x01, 0x80, 0xFF};  // 127, -128 (wrap), 0, -1
  XmSong song = OnePattern();
  song.instruments.push_back(With(s));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const int16_t expected[] = {32512, -32768, 0, -256};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(expected[i], loaded.song().instruments[0].samples[0]->data[i]);
}

TEST(Loader, LoopFixUpWritesTheFrameAfterTheLoop) {
  struct Case {
    uint8_t type;
    int16_t frame30;
  };
  // Frame i holds i * 100; the frame at the loop end (30) receives frame 10 for a forward
  // loop, frame 29 for a ping-pong loop, and keeps its own value for loop type 3.
  const Case cases[] = {{1, 1000}, {2, 2900}, {3, 3000}};
  for (const Case& c : cases) {
    std::vector<int16_t> values(40);
    for (int i = 0; i < 40; ++i) values[i] = static_cast<int16_t>(i * 100);
    XmSample s;
    // Bit 4 makes the sample 16-bit; the low bits pick the loop type under test.
    s.type = static_cast<uint8_t>(0x10 | c.type);
    // In frames: 40 long, loop from 10 for 20 frames, so the loop ends at frame 30.
    s.length = 80;
    s.loopStart = 20;
    s.loopLength = 40;
    s.data = DeltaEncode16(values);
    XmSong song = OnePattern();
    song.instruments.push_back(With(s));
    LoadedSong loaded(song);
    ASSERT_EQ(0, loaded.result);
    const Sample& sample = *loaded.song().instruments[0].samples[0];
    EXPECT_EQ(c.frame30, sample.data[30]) << int(c.type);
  }
}

// An unlooped sample's three frames after its end stay zero, so reads just past the last frame
// meet silence.
TEST(Loader, UnloopedSampleKeepsZeroSpareFrames) {
  XmSample s = Bytes8(3);
  s.data = {50, 0, 0};
  XmSong song = OnePattern();
  song.instruments.push_back(With(s));
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const Sample& sample = *loaded.song().instruments[0].samples[0];
  for (int i = 3; i < 6; ++i) EXPECT_EQ(0, sample.data[i]);
}

TEST(Loader, FourBitPackedSamplesDecodeThroughTheirTable) {
  XmSample packed;
  packed.length = 10;  // the 16-bit flag halves it to 5 frames, but the data stays 4-bit
  packed.packing = XM_PACKING_4BIT;
  packed.type = 0x10;
  // Table: step i is i - 8 for i < 16 (signed bytes).
  for (int i = 0; i < 16; ++i) packed.data.push_back(static_cast<uint8_t>(i - 8));
  // The 10 bytes halve to 5 frames, and (5 + 1) / 2 = 3 packed bytes are read: six nibbles, so a
  // sixth frame lands in the first spare frame.
  packed.data.insert(packed.data.end(), {0x9A, 0x07, 0xF8});  // 3 bytes, 6 frames
  XmSample next = Bytes8(1);
  // The next sample's single byte; reading it as 0x11 shows exactly three packed bytes were
  // consumed.
  next.data = {0x11};
  XmInstrument in;
  in.samples = {packed, next};
  XmSong song = OnePattern();
  song.instruments.push_back(in);
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  const Sample& s = *loaded.song().instruments[0].samples[0];
  EXPECT_EQ(5u, s.length);
  // Nibbles low first: A(+2) 9(+1) 7(-1) 0(-8) 8(0) F(+7): 2, 3, 2, -6, -6, 1.
  const int16_t expected[] = {512, 768, 512, -1536, -1536, 256, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], s.data[i]) << i;
  EXPECT_EQ(0x11 * 256, loaded.song().instruments[0].samples[1]->data[0]);
}

TEST(Loader, ZeroLengthSamplesReadNothingUnlessPacked) {
  // A packed sample reads its 16-byte table even at length 0, an unpacked one reads nothing; in
  // both cases the next sample's byte 0x22 is found.
  for (uint8_t packing : {uint8_t{0}, XM_PACKING_4BIT}) {
    XmSample empty;
    empty.packing = packing;
    if (packing == XM_PACKING_4BIT) empty.data.assign(16, 0);
    XmSample next = Bytes8(1);
    next.data = {0x22};
    XmInstrument in;
    in.samples = {empty, next};
    XmSong song = OnePattern();
    song.instruments.push_back(in);
    LoadedSong loaded(song);
    ASSERT_EQ(0, loaded.result);
    const Sample& s = *loaded.song().instruments[0].samples[0];
    EXPECT_EQ(0u, s.length);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, s.data[i]);
    EXPECT_EQ(0x22 * 256, loaded.song().instruments[0].samples[1]->data[0]) << int(packing);
  }
}

TEST(Loader, ShortSampleHeadersReadTheirMissingBytesAsZero) {
  XmSample a = Bytes8(2);
  a.panning = 200;
  a.relativeNote = 5;
  a.finetune = 9;
  a.volume = 50;
  XmSample b = a;
  XmInstrument in;
  in.samples = {a, b};
  // 13 bytes cover length, loop start, loop length and volume; finetune, panning and relative note
  // come from beyond them and read as zero for both samples.
  in.sampleHeaderSize = 13;  // length, loop, volume only
  XmSong song = OnePattern();
  song.instruments.push_back(in);
  LoadedSong loaded(song);
  ASSERT_EQ(0, loaded.result);
  for (int i = 0; i < 2; ++i) {
    const Sample& s = *loaded.song().instruments[0].samples[i];
    EXPECT_EQ(2u, s.length);
    EXPECT_EQ(50, s.volume);
    EXPECT_EQ(0, s.finetune);
    EXPECT_EQ(0, s.panning);
    EXPECT_EQ(0, s.relativeNote);
  }
}

// Truncated files: what the file does not hold is not there. A header that would start at
// or past the end ends its list (stored patterns play as 64 empty rows, instruments and
// samples stay empty), a header cut short reads its missing bytes as zero, and cells and
// frames the file does not hold are empty and silent. Each case once decoded stale bytes.
struct CutCase {
  // Label printed in place of the parameter.
  const char* name;
  // Builds the cut image the load reads.
  std::function<std::vector<uint8_t>()> image;
  // Checks on the loaded song; the test has already required a load that succeeds.
  std::function<void(Song&)> check;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTest : public ::testing::TestWithParam<CutCase> {};

// Every cut loads, and leaves the heap small.
TEST_P(CutTest, LoadsWhatTheFileHolds) {
  // Built fresh for each run, so no case shares an image with another.
  LoadedSong loaded(GetParam().image());
  ASSERT_EQ(0, loaded.result) << LoadFailureText(loaded.player->loadFailure);
  GetParam().check(loaded.song());
  // Under 4 MiB held, even for the cases whose counts declare gigabytes.
  EXPECT_LT(loaded.player->playerHeap.bytesHeld, size_t{4} << 20);
}

// A sample of `frames` 8-bit frames whose first delta is `first` and the rest 0: every frame
// the file holds reads first * 256.
XmSample Flat8(uint32_t frames, uint8_t first) {
  XmSample s = Bytes8(frames);
  // Bytes8's deltas of 1 are cleared so only the first delta sets the level.
  std::fill(s.data.begin(), s.data.end(), 0);
  if (frames > 0) s.data[0] = first;
  return s;
}

// `image` cut to end `keep` bytes after its first `skip` bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> image, size_t skip, size_t keep) {
  // Only skip + keep matters: the image is truncated to that many bytes; the split marks where in
  // the file the cut falls.
  image.resize(skip + keep);
  return image;
}

// The size of the image built without instruments: the offset where the first instrument header
// starts, to which the cases add 263 for the instrument header and 40 per sample header.
size_t HeaderAndPatterns(const XmSong& song) {
  XmSong head = song;
  head.instruments.clear();
  return BuildXm(head).size();
}

// Checks every frame plus the three spare frames: the first `held` read `value`, the rest 0.
void ExpectFrames(const Sample& s, uint32_t held, int16_t value) {
  for (uint32_t i = 0; i < s.length + 3; ++i) {
    ASSERT_EQ(i < held ? value : 0, s.data[i]) << "frame " << i;
  }
}

void ExpectNoInstruments(Song& s, uint32_t from, uint32_t to) {
  // Instruments the file does not hold must match a value-initialized record byte for byte.
  Instrument zero{};
  for (uint32_t i = from; i < to; ++i) {
    ASSERT_EQ(0, std::memcmp(&zero, &s.instruments[i], sizeof zero)) << "instrument " << i;
  }
}

// 345 bytes: a header declaring 64 channels and 65,535 patterns, then one pattern header of
// 256 rows with a packed size of 1 and no data. Every further pattern header used to repeat
// the stale one through the memory source: 5.4 GB of cells asked for.
std::vector<uint8_t> PatternBomb() {
  XmSong song;
  song.channelCountField = 64;
  song.patternCountField = 65535;
  XmPattern p;
  p.rows = 256;
  // The header claims one byte of packed data that the file never holds.
  p.packedSizeField = 1;
  song.patterns.push_back(p);
  return BuildXm(song);
}

// 16 KB: 255 instruments declared, the first with an 8-bit sample of 740,864 frames, cut
// after 16,384 bytes. Every further instrument used to repeat that sample (185 MB loaded
// before this was mended, up to about 32 GB by the counts).
XmSong SampleBombSong() {
  XmSong song = OnePattern();
  song.instrumentCountField = 255;
  // The only stored instrument; its 740864 frames run past the 16384-byte cut.
  song.instruments.push_back(With(Flat8(740864, 5)));
  return song;
}

// Two patterns of whole cells (note 10 + i, instrument 1, volume 0x20, effect 1, parameter
// 2), then one instrument.
XmSong WholeCells() {
  XmSong song;
  // Four channels, 16 cells per pattern; with every field set, each cell costs five bytes.
  song.channelCountField = 4;
  song.instrumentCountField = 1;
  for (int p = 0; p < 2; ++p) {
    std::vector<PlacedCell> cells;
    for (uint32_t i = 0; i < 16; ++i) {
      cells.push_back({i / 4, i % 4, PatternCell{static_cast<uint8_t>(10 + i), 1, 0x20, 1, 2}});
    }
    song.patterns.push_back(MakePattern(4, 4, cells));
  }
  song.instruments.push_back(With(Flat8(8, 1)));
  return song;
}

XmSong ThreeSamples(const XmSample& a, const XmSample& b, const XmSample& c) {
  XmSong song = OnePattern();
  XmInstrument in;
  in.samples = {a, b, c};
  // A map entry that must survive even when the instrument's samples are dropped.
  in.sampleMap[0] = 1;
  song.instruments.push_back(in);
  return song;
}

XmSample Packed(uint32_t length) {
  XmSample s;
  // The table is 16 signed step bytes, all 0 except step 1 = 3; data bytes 0x11 hold two nibbles
  // of 1, so each frame adds 3: 768, 1536, 2304 and so on.
  s.packing = XM_PACKING_4BIT;
  s.length = length;
  s.data.assign(16, 0);
  s.data[1] = 3;  // nibble 1 steps by 3
  // (length + 1) / 2 data bytes, one per two frames: Packed(20) has 10.
  s.data.resize(16 + (length + 1) / 2, 0x11);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Loader, CutTest,
    ::testing::Values(
        CutCase{"PatternBomb345Bytes", [] { return PatternBomb(); },
                [](Song& s) {
                  // The declared 65535 patterns all exist in the table.
                  EXPECT_EQ(65535, s.patternCount);
                  EXPECT_EQ(256, s.patternTable[0].rows);
                  // Pattern 0's 256 rows by 64 channels are allocated and empty, since no cell
                  // bytes follow its header.
                  ASSERT_NE(nullptr, s.patternTable[0].cells);
                  for (int i = 0; i < 256 * 64; ++i) ASSERT_EQ(0, s.patternTable[0].cells[i].note);
                  // Every later header would start at or past the end, so those patterns take 64
                  // rows and null cells.
                  for (int p = 1; p < 65535; ++p) {
                    ASSERT_EQ(64, s.patternTable[p].rows) << p;
                    ASSERT_EQ(nullptr, s.patternTable[p].cells) << p;
                  }
                }},
        CutCase{"SampleRepeatBomb16K", [] { return Cut(BuildXm(SampleBombSong()), 0, 16384); },
                [](Song& s) {
                  const Sample* big = s.instruments[0].samples[0];
                  ASSERT_NE(nullptr, big);
                  EXPECT_EQ(740864u, big->length);
                  // The data offset is the image size less the sample's 740864 data bytes; frames
                  // held are 16384 minus that offset.
                  uint32_t dataAt =
                      static_cast<uint32_t>(BuildXm(SampleBombSong()).size() - 740864);
                  ExpectFrames(*big, 16384 - dataAt, 5 * 256);
                  ExpectNoInstruments(s, 1, 255);
                }},
        CutCase{"CutInsideACell",  // 5 whole cells, then the note and instrument of the 6th
                [] { return Cut(BuildXm(WholeCells()), 336 + 9, 5 * 5 + 2); },
                [](Song& s) {
                  const PatternCell* c = s.patternTable[0].cells;
                  for (int i = 0; i < 5; ++i) {
                    const PatternCell whole{static_cast<uint8_t>(10 + i), 1, 0x20, 1, 2};
                    EXPECT_EQ(0, std::memcmp(&whole, &c[i], sizeof whole)) << i;
                  }
                  // The sixth cell (index 5) keeps its note 15 and instrument 1; its volume,
                  // effect and parameter read as zero.
                  const PatternCell cut{15, 1, 0, 0, 0};
                  EXPECT_EQ(0, std::memcmp(&cut, &c[5], sizeof cut));
                  for (int i = 6; i < 16; ++i) EXPECT_EQ(0, c[i].note) << i;
                  EXPECT_EQ(64, s.patternTable[1].rows);
                  EXPECT_EQ(nullptr, s.patternTable[1].cells);
                  ExpectNoInstruments(s, 0, 1);
                }},
        CutCase{"CutInsideAPatternHeader",  // the second header's rows have only their low byte
                [] {
                  XmSong song = WholeCells();
                  // 0x0105 rows, so only the low byte 0x05 survives the cut.
                  song.patterns[1].rows = 0x0105;
                  // The cut starts at the second pattern header (345 plus 16 five-byte cells) and
                  // keeps its first 6 bytes, ending after the low byte of its row count.
                  return Cut(BuildXm(song), 336 + 9 + 16 * 5, 6);
                },
                [](Song& s) {
                  EXPECT_EQ(5, s.patternTable[1].rows);
                  EXPECT_EQ(0, s.patternTable[1].packedSize);
                  EXPECT_EQ(nullptr, s.patternTable[1].cells);
                }},
        CutCase{"CutInsideASampleHeader",  // its data would start past the end: no samples
                [] {
                  XmSong song = ThreeSamples(Flat8(100, 1), Flat8(100, 2), Flat8(50, 3));
                  // 50 bytes past the instrument header: the first sample header and 10 bytes of
                  // the second.
                  return Cut(BuildXm(song), HeaderAndPatterns(song) + 263, 40 + 10);
                },
                [](Song& s) {
                  for (int i = 0; i < 3; ++i) EXPECT_EQ(nullptr, s.instruments[0].samples[i]);
                  EXPECT_EQ(1, s.instruments[0].sampleMap[0]);
                }},
        CutCase{"CutInsideTheSecondSamplesData",  // the third sample's data is not there
                [] {
                  XmSong song = ThreeSamples(Flat8(100, 1), Flat8(100, 2), Flat8(50, 3));
                  // Past the three 40-byte sample headers, the first sample's 100 bytes and 30 of
                  // the second's are kept.
                  return Cut(BuildXm(song), HeaderAndPatterns(song) + 263 + 3 * 40, 100 + 30);
                },
                [](Song& s) {
                  ExpectFrames(*s.instruments[0].samples[0], 100, 1 * 256);
                  ASSERT_NE(nullptr, s.instruments[0].samples[1]);
                  EXPECT_EQ(100u, s.instruments[0].samples[1]->length);
                  ExpectFrames(*s.instruments[0].samples[1], 30, 2 * 256);
                  EXPECT_EQ(nullptr, s.instruments[0].samples[2]);
                }},
        CutCase{"CutInsideA16BitFrame",  // 3 frames and the low byte of the 4th
                [] {
                  XmSample wide;
                  wide.type = 0x10;
                  wide.length = 20;
                  wide.data = DeltaEncode16(std::vector<int16_t>(10, 1234));
                  XmSong song = OnePattern();
                  song.instruments.push_back(With(wide));
                  // 7 data bytes: three 16-bit frames and one byte of the fourth, which is not
                  // kept.
                  return Cut(BuildXm(song), HeaderAndPatterns(song) + 263 + 40, 7);
                },
                [](Song& s) { ExpectFrames(*s.instruments[0].samples[0], 3, 1234); }},
        CutCase{"CutInsidePackedData",  // the table and 4 of 10 packed bytes: 8 frames
                [] {
                  XmSong song = OnePattern();
                  song.instruments.push_back(With(Packed(20)));
                  // The 16-byte table and 4 of the 10 packed bytes: 8 frames of 3 * (i + 1) * 256.
                  return Cut(BuildXm(song), HeaderAndPatterns(song) + 263 + 40, 16 + 4);
                },
                [](Song& s) {
                  const Sample& p = *s.instruments[0].samples[0];
                  for (uint32_t i = 0; i < 23; ++i) {
                    ASSERT_EQ(i < 8 ? static_cast<int16_t>(3 * (i + 1) * 256) : 0, p.data[i]) << i;
                  }
                }},
        CutCase{"CutInsideThePackedTable",  // steps 8..15 read as zero, no frames held
                [] {
                  XmSong song = OnePattern();
                  song.instruments.push_back(With(Packed(20)));
                  // Half the table: steps 8 to 15 read as zero and no data byte is held.
                  return Cut(BuildXm(song), HeaderAndPatterns(song) + 263 + 40, 8);
                },
                [](Song& s) { ExpectFrames(*s.instruments[0].samples[0], 0, 0); }},
        CutCase{"EndsBeforeTheInstruments",
                [] {
                  XmSong song = OnePattern();
                  // Three instruments declared, none stored.
                  song.instrumentCountField = 3;
                  return BuildXm(song);
                },
                [](Song& s) { ExpectNoInstruments(s, 0, 3); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything a load built, as bytes: the patterns' rows and cells, the instruments' fields
// and their samples' fields and frames.
std::string Digest(const Song& s) {
  std::string out;
  // Appends the raw bytes of any field.
  auto add = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  for (uint32_t p = 0; p < s.patternCount; ++p) {
    const Pattern& pattern = s.patternTable[p];
    // Rows and packed size as two bytes each.
    add(&pattern.rows, 2);
    add(&pattern.packedSize, 2);
    // Cells are added only when allocated, covering rows times channels.
    if (pattern.cells) add(pattern.cells, sizeof(PatternCell) * pattern.rows * s.channelCount);
  }
  // Only the low byte of instrumentCount is used to count instruments.
  for (uint32_t i = 0; i < (s.instrumentCount & 0xFF); ++i) {
    Instrument in = s.instruments[i];
    for (Sample*& sample : in.samples) {
      // A missing sample is recorded as "-" so its place in the list still shows.
      if (sample == nullptr) {
        out += "-";
        continue;
      }
      Sample fields = *sample;
      // The data pointer differs between any two loads, so it is cleared before the fields are
      // added.
      fields.data = nullptr;
      add(&fields, sizeof fields);
      // Frames plus the three spare frames, two bytes each.
      add(sample->data, 2 * (static_cast<size_t>(sample->length) + 3));
      // The copy's sample pointer is cleared so the instrument record added next holds no pointer
      // values.
      sample = nullptr;
    }
    add(&in, sizeof in);
  }
  return out;
}

// The file source delivers nothing past the end of the file, as the memory source does, so
// every cut of a module loads the same through both. (Their seeks differ by design: a file
// takes a seek past its end, memory ignores it; the instrument headers here are 241 bytes,
// so the loader's skip after them is 0 and never lands past a cut.)
TEST(Loader, EveryCutLoadsTheSameFromAFileAsFromMemory) {
  XmSong song = SmallSong(2, 2, 4);
  XmSample wide;
  wide.type = 0x11;
  wide.length = 40;
  wide.loopLength = 20;
  std::vector<int16_t> values(20);
  for (int i = 0; i < 20; ++i) values[i] = static_cast<int16_t>(i * 999);
  wide.data = DeltaEncode16(values);
  song.instruments[0].samples.push_back(wide);
  song.instruments[0].samples.push_back(Packed(9));
  song.instruments.push_back(With(Flat8(30, 7)));
  // Headers of the size the loader reads, so it skips nothing after them.
  for (XmInstrument& in : song.instruments) in.headerSize = XM_INSTRUMENT_HEADER_BYTES;
  const std::vector<uint8_t> image = BuildXm(song);
  char path[] = "/tmp/loader_test_XXXXXX";
  // mkstemp makes a unique file; the descriptor is closed at once, since each round reopens the
  // path with fopen.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Every prefix from empty to the whole image, inclusive.
  for (size_t length = 0; length <= image.size(); ++length) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<long>(length));
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(nullptr, file);
    // A zero-length prefix leaves the file empty.
    if (length > 0) {
      ASSERT_EQ(length, std::fwrite(prefix.data(), 1, length, file));
    }
    std::fclose(file);
    LoadedSong fromMemory(prefix);
    auto player = std::make_unique<Player>();
    // The file load is set up by hand: heap, then the file source and its state at offset 0, then
    // LoadSong, then the source is closed before the results are compared.
    ArenaCreate(player->playerHeap);
    player->songSource = fileSongSource;
    SetSongSourceState(player->source, path, 0, ReadWindow(*player));
    int32_t result = LoadSong(*player);
    player->songSource.close(player->source);
    // The return values must agree at every length; the digests are compared only when both
    // loaded.
    ASSERT_EQ(fromMemory.result, result) << "at length " << length;
    if (result == 0) {
      ASSERT_EQ(Digest(fromMemory.song()), Digest(player->song)) << "at length " << length;
    }
    // The heap is destroyed each round, so no allocation carries into the next length.
    ArenaDestroy(player->playerHeap);
  }
  // Removes the temporary file once every length has loaded.
  std::remove(path);
}

}  // namespace
}  // namespace xmtest
