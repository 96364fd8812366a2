// Row processing: periods, notes and instruments, the volume column, key-off, envelopes,
// and rows that have no cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/channel_steps.h"
#include "player/row.h"
#include "player/volume_column.h"
#include "tests/player/trace.h"

using trace::RunTicks;
using trace::SetVolumeEnvelope;
using trace::TestSong;
using trace::Trace;

// C-3 raised 12 semitones equals C-4. Finetune -1 leaves 4608, while -3 adds one. B-7 with
// relative note 127 yields a negative period, which is kept as it is.
TEST(LinearPeriod, C4ByFinetuneAndRelativeNote) {
  struct Case {
    const char* cell;
    int8_t finetune, relativeNote;
    int32_t period;
  };
  const Case cases[] = {
      {"C-4 01 .. ...", 0, 0, 4608},    {"C-4 01 .. ...", -1, 0, 4608},
      {"C-4 01 .. ...", -3, 0, 4609},   {"C-4 01 .. ...", 127, 0, 4545},
      {"C-3 01 .. ...", 0, 12, 4608},   {"C-5 01 .. ...", -128, -12, 4672},
      {"B-7 01 .. ...", 0, 127, -6528},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument(100, 64, c.finetune, c.relativeNote);
    t.AddPattern({c.cell});
    // One tick processes row 0, which sets both the playing period and the note's period.
    RunTicks(t.player, 1);
    EXPECT_EQ(t.song.channels[0].period, c.period) << c.cell << " finetune " << int(c.finetune);
    EXPECT_EQ(t.song.channels[0].notePeriod, c.period);
  }
}

TEST(AmigaPeriod, BasePeriodsAndFinetune) {
  struct Case {
    int32_t realNote;
    int8_t finetune;
    int32_t period;
  };
  // Note 60 halves note 48's 1712, and note -12 doubles note 0's 27392, so octaves hold below note
  // 0 too. Finetune -128 gives 1814, the same as note 47 at finetune 0.
  const Case cases[] = {
      {48, 0, 1712},  {2, 0, 24404},   {0, 0, 27392},    {60, 0, 856},  {47, 0, 1814},
      {48, 64, 1664}, {48, 127, 1617}, {48, -128, 1814}, {100, -1, 85}, {-12, 0, 54784},
  };
  for (const Case& c : cases) {
    Sample sample{};
    sample.finetune = c.finetune;
    EXPECT_EQ(AmigaPeriod(c.realNote, sample), c.period)
        << "note " << c.realNote << " finetune " << int(c.finetune);
  }
}

TEST(AmigaPeriod, NoteOfAnAmigaSong) {
  TestSong t(1, /*linear=*/false);
  t.AddInstrument();
  t.AddPattern({"C-4 01 .. ..."});
  // A trace line reads order, row, tick and channel, then the requested fields. Without linear
  // periods, C-4 is real note 48 with period 1712.
  EXPECT_EQ(Trace(t.player, 1, "period realnote"), "0 0 0 c0: period=1712 realnote=48\n");
}

// Row 0 starts C-4 on instrument 1; row 1 varies. Speed 1: one tick per row.
TEST(ProcessRow, PortamentoCellsKeepThePeriodAndStartNoNote) {
  struct Case {
    const char* row1;
    const char* line;
  };
  const Case cases[] = {
      // Effect 3: note and instrument are not taken over; only the target moves.
      {"E-4 02 .. 305", "note=48 ins=0 period=4608 noteperiod=4352 target=4352 tpspeed=5 flags=7"},
      // Volume column F8: note and instrument are taken over, the period stays.
      {"E-4 02 F8 ...",
       "note=52 ins=1 period=4608 noteperiod=4352 target=4352 tpspeed=128 flags=7"},
      // Effect 5 keeps the tone portamento speed it had.
      {"E-4 .. .. 5A0", "note=48 ins=0 period=4608 noteperiod=4352 target=4352 tpspeed=0 flags=3"},
      // A plain note for comparison: a new trigger (8).
      {"E-4 02 .. ...", "note=52 ins=1 period=4352 noteperiod=4352 target=0 tpspeed=0 flags=15"},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument();
    t.AddInstrument();
    t.AddPattern({"C-4 01 .. ...", c.row1});
    t.song.speed = 1;
    const std::string fields = "note ins period noteperiod target tpspeed flags";
    // Row 0 always triggers C-4 on instrument 1 (ins=0 is its index); only row 1's line differs
    // between the cases.
    EXPECT_EQ(Trace(t.player, 2, fields),
              "0 0 0 c0: note=48 ins=0 period=4608 noteperiod=4608 target=0 tpspeed=0 "
              "flags=15\n0 1 0 c0: " +
                  std::string(c.line) + "\n")
        << c.row1;
  }
}

TEST(ProcessRow, KeyOffWithInstrumentResetsThenReleases) {
  TestSong t(1);
  t.AddInstrument().fadeout = 1000;
  t.AddPattern({"C-4 01 .. C20", "=== 01 .. ..."});
  t.song.speed = 1;
  // C20 sets volume 32 on row 0. Row 1's key-off with an instrument resets the volume to 64, sets
  // keyoff and starts the fadeout: 65536 - 1000 = 64536.
  EXPECT_EQ(Trace(t.player, 2, "volume keyoff env fade"),
            "0 0 0 c0: volume=32 keyoff=0 env=64 fade=65536\n"
            "0 1 0 c0: volume=64 keyoff=1 env=0 fade=64536\n");
}

// The reset takes volume and panning from the sample the channel's current note maps to
// in the new instrument, and starts no note.
TEST(ProcessRow, InstrumentWithoutNoteResetsFromTheNewInstrument) {
  TestSong t(1);
  t.AddInstrument();
  Instrument& second = t.AddInstrument(100, 50, 0, 0, 10);
  Sample& mapped = t.AddSample(second, 1, 100);
  mapped.volume = 20;
  mapped.panning = 200;
  // Note 48 (C-4) maps to sample 1 in the second instrument, the sample added just above.
  second.sampleMap[48] = 1;
  t.AddPattern({"C-4 01 .. ...", "... 02 .. ..."});
  t.song.speed = 1;
  // Row 1 has no note, so volume 20 and panning 200 come from sample 1 through the channel's C-4,
  // and flags 7 lack the trigger bit 8.
  EXPECT_EQ(Trace(t.player, 2, "ins volume pan flags"),
            "0 0 0 c0: ins=0 volume=64 pan=128 flags=15\n"
            "0 1 0 c0: ins=1 volume=20 pan=200 flags=7\n");
}

TEST(ProcessRow, VolumeColumnSlideActsOnEveryTickAndGoesBelowZero) {
  TestSong t(1);
  t.AddInstrument(100, 20);
  t.AddPattern({"C-4 01 65 ..."});
  // Volume column 65 slides down by 5 from the sample's 20, already on tick 0 (15), and goes on
  // past 0 to -10, with no clamp on the channel volume.
  EXPECT_EQ(Trace(t.player, 6, "volume flags"),
            "0 0 0 c0: volume=15 flags=15\n"
            "0 0 1 c0: volume=10 flags=3\n"
            "0 0 2 c0: volume=5 flags=3\n"
            "0 0 3 c0: volume=0 flags=3\n"
            "0 0 4 c0: volume=-5 flags=3\n"
            "0 0 5 c0: volume=-10 flags=3\n");
}

TEST(ProcessRow, VolumeColumnTable) {
  struct Case {
    uint8_t volume;
    const char* line;
  };
  // Before the cell: volume 40, panning 100, vibrato speed 0 and depth 0.
  const Case cases[] = {
      {0x0F, "volume=40 pan=100 vibspeed=0 vibdepth=0"},
      {0x10, "volume=0 pan=100 vibspeed=0 vibdepth=0"},
      {0x50, "volume=64 pan=100 vibspeed=0 vibdepth=0"},
      {0x55, "volume=40 pan=100 vibspeed=0 vibdepth=0"},
      {0x62, "volume=38 pan=100 vibspeed=0 vibdepth=0"},
      {0x72, "volume=42 pan=100 vibspeed=0 vibdepth=0"},
      {0x83, "volume=37 pan=100 vibspeed=0 vibdepth=0"},
      {0x93, "volume=43 pan=100 vibspeed=0 vibdepth=0"},
      {0xA7, "volume=40 pan=100 vibspeed=7 vibdepth=0"},
      {0xB7, "volume=40 pan=100 vibspeed=0 vibdepth=7"},
      {0xC3, "volume=40 pan=48 vibspeed=0 vibdepth=0"},
      {0xD3, "volume=40 pan=97 vibspeed=0 vibdepth=0"},
      {0xE3, "volume=40 pan=103 vibspeed=0 vibdepth=0"},
  };
  // 0x0F changes nothing; 0x10 and 0x50 set 0 and 64, while 0x55 lies beyond and is ignored. 6x/7x
  // and 8x/9x move the volume by x when applied here, Ax and Bx set vibrato speed and depth, C3
  // sets panning 48, and Dx/Ex move panning by x.
  const Song song{};
  for (const Case& c : cases) {
    Channel channel{};
    channel.volume = 40;
    channel.panning = 100;
    // Calls the volume-column handler directly, with no row processing around it.
    ApplyVolumeColumn(song, channel, c.volume);
    const std::string line = "volume=" + std::to_string(channel.volume) +
                             " pan=" + std::to_string(channel.panning) +
                             " vibspeed=" + std::to_string(channel.vibrato.speed) +
                             " vibdepth=" + std::to_string(channel.vibrato.depth);
    EXPECT_EQ(line, c.line) << std::hex << int(c.volume);
  }
}

TEST(ProcessRow, EffectKReleasesOnTickZeroWhateverItsParameter) {
  TestSong t(1);
  t.AddInstrument();
  t.AddPattern({"C-4 01 .. K05"});
  t.song.speed = 2;
  // K05 releases already on tick 0, although its parameter is 5: both ticks show keyoff=1.
  EXPECT_EQ(Trace(t.player, 2, "keyoff env"),
            "0 0 0 c0: keyoff=1 env=0\n"
            "0 0 1 c0: keyoff=1 env=0\n");
}

TEST(ProcessRow, WaveControlProtectsModulatorPositionsFromTheInstrumentReset) {
  struct Case {
    uint8_t waveControl;
    bool tremoloKept, vibratoKept;
  };
  // Vibrato is kept for 0x04, 0x08, 0x4F, 0x7F and 0xFF, tremolo only for 0x4F, 0x50 and 0x7F.
  // 0x40 and 0x4F differ only in the low nibble, yet they differ for tremolo.
  const Case cases[] = {
      {0x00, false, false}, {0x40, false, false}, {0x4F, true, true},  {0x50, true, false},
      {0x7F, true, true},   {0x80, false, false}, {0xFF, false, true}, {0x04, false, true},
      {0x08, false, true},  {0x03, false, false},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument();
    // An instrument with no note triggers the reset whose effect on the positions is checked.
    t.AddPattern({"... 01 .. ..."});
    Channel& channel = t.song.channels[0];
    channel.waveControl = c.waveControl;
    // Nonzero positions show whether the reset cleared them.
    channel.tremolo.position = 33;
    channel.vibrato.position = 21;
    RunTicks(t.player, 1);
    EXPECT_EQ(channel.tremolo.position, c.tremoloKept ? 33 : 0) << std::hex << int(c.waveControl);
    EXPECT_EQ(channel.vibrato.position, c.vibratoKept ? 21 : 0) << std::hex << int(c.waveControl);
  }
}

TEST(StepEnvelope, SustainHoldsUntilKeyOff) {
  TestSong t(1);
  SetVolumeEnvelope(t.AddInstrument(), {{0, 64}, {4, 32}, {8, 0}}, ENVELOPE_ON | ENVELOPE_SUSTAIN,
                    /*sustain=*/1);
  t.AddPattern(
      {"C-4 01 .. ...", "... .. .. ...", "... .. .. ...", "=== .. .. ...", "... .. .. ..."});
  t.song.speed = 3;
  // The level falls 8 per tick from 64 to the sustain point at x=4 and holds 32 there, with
  // envtick stuck at 4. The key-off on row 3 lets it go on to 0 at x=8, where it stops. envtick is
  // always one ahead of the shown level's tick.
  EXPECT_EQ(Trace(t.player, 15, "env envtick keyoff"),
            "0 0 0 c0: env=64 envtick=1 keyoff=0\n"
            "0 0 1 c0: env=56 envtick=2 keyoff=0\n"
            "0 0 2 c0: env=48 envtick=3 keyoff=0\n"
            "0 1 0 c0: env=40 envtick=4 keyoff=0\n"
            "0 1 1 c0: env=32 envtick=4 keyoff=0\n"
            "0 1 2 c0: env=32 envtick=4 keyoff=0\n"
            "0 2 0 c0: env=32 envtick=4 keyoff=0\n"
            "0 2 1 c0: env=32 envtick=4 keyoff=0\n"
            "0 2 2 c0: env=32 envtick=4 keyoff=0\n"
            "0 3 0 c0: env=32 envtick=5 keyoff=1\n"
            "0 3 1 c0: env=24 envtick=6 keyoff=1\n"
            "0 3 2 c0: env=16 envtick=7 keyoff=1\n"
            "0 4 0 c0: env=8 envtick=8 keyoff=1\n"
            "0 4 1 c0: env=0 envtick=8 keyoff=1\n"
            "0 4 2 c0: env=0 envtick=8 keyoff=1\n");
}

TEST(StepEnvelope, LoopReturnsToTheLoopStart) {
  TestSong t(1);
  // Loop start point 2 is x=4 and loop end point 4 is x=8, whose level would be 10.
  SetVolumeEnvelope(t.AddInstrument(), {{0, 0}, {2, 20}, {4, 40}, {6, 60}, {8, 10}},
                    ENVELOPE_ON | ENVELOPE_LOOP, 0, /*loopStart=*/2, /*loopEnd=*/4);
  t.AddPattern({"C-4 01 .. ..."});
  t.song.speed = 13;
  std::string levels, ticks;
  RunTicks(t.player, 13, [&](uint32_t) {
    levels += std::to_string(t.song.channels[0].volumeEnvelope.level) + " ";
    ticks += std::to_string(t.song.channels[0].volumeEnvelope.tick) + " ";
  });
  // Levels rise 10 per tick to 60 at x=6 and reach 35 halfway to the last point. Reaching x=8
  // sends the envelope back to x=4, giving 40 with envtick 5, so the loop end's own level 10 never
  // sounds.
  EXPECT_EQ(levels, "0 10 20 30 40 50 60 35 40 50 60 35 40 ");
  EXPECT_EQ(ticks, "1 2 3 4 5 6 7 8 5 6 7 8 5 ");
}

// Stored counts above 12 and a loop start beyond the points must read only the 12 points
// that exist; the panning points after them hold a level that would show if read.
TEST(StepEnvelope, IndicesBeyondThePointsStayWithinThem) {
  struct Case {
    uint8_t flags, loopStart, loopEnd, count;
    const char* levels;
  };
  const Case cases[] = {
      // 200 points stored, 12 exist: the envelope ends on point 11.
      {ENVELOPE_ON, 0, 0, 200, "0 5 10 15 20 25 30 35 40 45 50 55 55 55 "},
      // A loop start beyond the 12 points ends the envelope on its last point.
      {ENVELOPE_ON | ENVELOPE_LOOP, 100, 3, 200, "0 5 10 55 55 55 55 55 55 55 55 55 55 55 "},
      // A loop end beyond the points never loops.
      {ENVELOPE_ON | ENVELOPE_LOOP, 1, 40, 200, "0 5 10 15 20 25 30 35 40 45 50 55 55 55 "},
      // A loop start past a count of 4 but within the 12 points reads the stored point
      // there, and the envelope then stands still.
      {ENVELOPE_ON | ENVELOPE_LOOP, 6, 3, 4, "0 5 10 30 30 30 30 30 30 30 30 30 30 30 "},
      {ENVELOPE_ON | ENVELOPE_LOOP, 11, 3, 4, "0 5 10 15 15 15 15 15 15 15 15 15 15 15 "},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    Instrument& instrument = t.AddInstrument();
    std::vector<std::pair<uint16_t, uint16_t>> points;
    // Point i sits at x=i with level 5 * i, so each shown level names the point it came from.
    for (uint16_t i = 0; i < 12; ++i) points.push_back({i, static_cast<uint16_t>(5 * i)});
    SetVolumeEnvelope(instrument, points, c.flags, 0, c.loopStart, c.loopEnd, c.count);
    // Every panning point holds 999, so a volume read past the 12 points would show that level.
    for (EnvelopePoint& p : instrument.panningEnvelope.points) p = {12, 999};
    t.AddPattern({"C-4 01 .. ..."});
    // Speed 14 keeps all 14 ticks in row 0, so no new row restarts the envelope.
    t.song.speed = 14;
    std::string levels;
    RunTicks(t.player, 14, [&](uint32_t) {
      levels += std::to_string(t.song.channels[0].volumeEnvelope.level) + " ";
    });
    EXPECT_EQ(levels, c.levels) << int(c.loopStart) << " " << int(c.loopEnd) << " " << int(c.count);
  }
}

TEST(ProcessRow, EmptyPatternLeavesChannelsAndVoicesAsTheyWere) {
  TestSong t(2);
  t.AddInstrument();
  t.AddPattern({"C-4 01 .. 4A8 | D-4 01 .. A01"});
  t.AddPattern({}, 2);
  t.SetOrders({0, 1});
  t.song.speed = 2;
  // Two ticks play row 0 of pattern 0, which starts notes with 4A8 and A01 running.
  RunTicks(t.player, 2);
  // Two channels own four voices, a pair each.
  const size_t channelBytes = 2 * sizeof(Channel), voiceBytes = 4 * sizeof(Voice);
  std::vector<unsigned char> channels(channelBytes), voices(voiceBytes);
  std::memcpy(channels.data(), t.song.channels, channelBytes);
  std::memcpy(voices.data(), t.song.voices, voiceBytes);
  std::string visited;
  RunTicks(t.player, 4, [&](uint32_t) {
    visited += std::to_string(t.song.order) + "/" + std::to_string(t.song.row) + " ";
  });
  // Order 1 is the empty 2-row pattern, and each of its rows lasts two ticks.
  EXPECT_EQ(visited, "1/0 1/0 1/1 1/1 ");
  EXPECT_EQ(std::memcmp(channels.data(), t.song.channels, channelBytes), 0);
  // The check is byte-for-byte, so no running effect or anything else may change channel or voice
  // state during empty rows.
  EXPECT_EQ(std::memcmp(voices.data(), t.song.voices, voiceBytes), 0);
}

// A pattern break to row 5 of a 2-row pattern plays an empty row there: the channels run
// on (the envelope keeps stepping), then the next order follows.
TEST(ProcessRow, RowBeyondThePatternPlaysAsAnEmptyRow) {
  TestSong t(1);
  SetVolumeEnvelope(t.AddInstrument(), {{0, 64}, {10, 0}}, ENVELOPE_ON);
  t.AddPattern({"C-4 01 .. D05"});
  t.AddPattern({"... .. .. C10", "... .. .. C10"});
  t.SetOrders({0, 1});
  t.song.speed = 2;
  // D05 jumps to row 5 of the 2-row pattern. Its C10 cells never play, so the volume stays 64,
  // while the envelope keeps falling. The next order wraps to order 0, whose C-4 restarts the
  // envelope at 64.
  EXPECT_EQ(Trace(t.player, 5, "env volume"),
            "0 0 0 c0: env=64 volume=64\n"
            "0 0 1 c0: env=57 volume=64\n"
            "1 5 0 c0: env=51 volume=64\n"
            "1 5 1 c0: env=44 volume=64\n"
            "0 0 0 c0: env=64 volume=64\n");
}

TEST(ProcessRow, SongWithoutInstrumentsPlaysTheEmptySample) {
  TestSong t(2);
  // No cell names an instrument. Channel 0's volume column 40 gives volume 48, and channel 1's L10
  // starts no note.
  t.AddPattern({"C-4 .. 40 ... | ... .. .. L10", "D-4 .. .. 4A8 | E-4 .. .. ED1"});
  t.song.speed = 2;
  // D-4's period is 128 below C-4's 4608. Channel 1's E-4 with ED1 records note 52 on tick 0 but
  // gets period 4352 only on tick 1, and its volume stays 0.
  EXPECT_EQ(Trace(t.player, 4, "note ins period volume", {0, 1}),
            "0 0 0 c0: note=48 ins=0 period=4608 volume=48\n"
            "0 0 0 c1: note=0 ins=0 period=0 volume=0\n"
            "0 0 1 c0: note=48 ins=0 period=4608 volume=48\n"
            "0 0 1 c1: note=0 ins=0 period=0 volume=0\n"
            "0 1 0 c0: note=50 ins=0 period=4480 volume=48\n"
            "0 1 0 c1: note=52 ins=0 period=0 volume=0\n"
            "0 1 1 c0: note=50 ins=0 period=4480 volume=48\n"
            "0 1 1 c1: note=52 ins=0 period=4352 volume=0\n");
}

// Instrument values above 128 are not taken over but still reset the channel from its
// current instrument.
TEST(ProcessRow, InstrumentValueAbove128ResetsTheCurrentInstrument) {
  TestSong t(1);
  // Instrument i + 1 gets volume i % 64, so instrument 3 has volume 2.
  for (int i = 0; i < 130; ++i) t.AddInstrument(10, static_cast<uint8_t>(i % 64));
  t.AddPattern({"C-4 03 .. C10", "... 82 .. ..."});
  t.song.speed = 1;
  // Row 0 takes instrument 3 (ins=2), and C10 sets volume 16. Row 1's 0x82 (130) is not taken, so
  // ins stays 2, and the reset restores instrument 3's volume 2 without a trigger.
  EXPECT_EQ(Trace(t.player, 2, "ins volume flags"),
            "0 0 0 c0: ins=2 volume=16 flags=15\n"
            "0 1 0 c0: ins=2 volume=2 flags=7\n");
}

// Random cells, instruments and envelope settings (point counts and indices anywhere in
// 0..255) run through rows, ticks and the mixer: every index stays inside its array (the
// sanitizer builds check that), and the voices stay within their ranges and pairs.
TEST(ProcessRow, RandomSongsKeepVoicesInRange) {
  std::mt19937 random(20261213);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  for (int round = 0; round < 20; ++round) {
    // Between one and six channels, and linear or Amiga periods at random.
    const uint32_t channels = 1 + random() % 6;
    TestSong t(channels, random() % 2 == 0);
    const int instruments = static_cast<int>(random() % 4);
    for (int i = 0; i < instruments; ++i) {
      Instrument& instrument =
          t.AddInstrument(random() % 3000, byte() % 65, static_cast<int8_t>(byte()),
                          static_cast<int8_t>(byte()), byte());
      // Each instrument gets a looped sample 1 of under 500 frames. loopStart stays inside it and
      // the loop runs to the sample's end; an empty sample gets start 0 and length 0.
      Sample& looped = t.AddSample(instrument, 1, random() % 500);
      looped.loopType = 1 + random() % 2;
      looped.loopStart = looped.length ? random() % looped.length : 0;
      looped.loopLength = looped.length - looped.loopStart;
      // Map entries up to 19 can name samples the instrument does not have.
      for (uint8_t& index : instrument.sampleMap) index = byte() % 20;
      // Points rise in x from 0 and keep y within 0..64, as a tracker writes them, so
      // that envelope levels stay within 0..64.
      Envelope& volume = instrument.volumeEnvelope;
      Envelope& panning = instrument.panningEnvelope;
      for (Envelope* envelope : {&volume, &panning}) {
        uint16_t x = 0;
        for (int i = 0; i < ENVELOPE_POINTS; ++i, x += byte() % 8)
          envelope->points[i] = {x, static_cast<uint16_t>(byte() % 65)};
      }
      // The envelope bytes in the order the file stores them.
      for (uint8_t* field : {&volume.pointCount, &panning.pointCount, &volume.sustain,
                             &volume.loopStart, &volume.loopEnd, &panning.sustain,
                             &panning.loopStart, &panning.loopEnd, &volume.flags, &panning.flags})
        *field = byte();
      instrument.vibratoType = byte();
      instrument.vibratoDepth = byte() % 16;
      instrument.vibratoRate = byte();
      instrument.fadeout = static_cast<uint16_t>(random());
    }
    for (int p = 0; p < 3; ++p) {
      std::vector<std::string> rows;
      for (int r = 0; r < 8; ++r) {
        std::string row;
        for (uint32_t c = 0; c < channels; ++c) {
          static const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
          char cell[32];
          // Instrument numbers run from 0 to instruments, with 0 naming none.
          const int instrument = static_cast<int>(random() % (instruments + 1));
          // Two in three note columns are empty. The rest are C-4, or key-off one time in eight.
          // The volume column and effect parameter take any byte, and the effect letter any of 36.
          std::snprintf(cell, sizeof cell, "%s %02X %02X %c%02X",
                        random() % 3   ? "..."
                        : random() % 8 ? "C-4"
                                       : "===",
                        instrument, byte(), digits[random() % 36], byte());
          row += (c ? "|" : "") + std::string(cell);
        }
        rows.push_back(row);
      }
      t.AddPattern(rows);
    }
    // Pattern 3 is an empty 4-row pattern, placed in the order list between patterns 1 and 2.
    t.AddPattern({}, 4);
    t.SetOrders({0, 1, 3, 2, 0});
    Song& song = t.song;
    // Each tick is checked after its processing and mixed (up to 4096 frames) after that.
    int tick = 0;
    // 400 ticks, each mixed for up to 4096 frames after its callback.
    RunTicks(
        t.player, 400,
        [&](uint32_t) {
          // An ASSERT here returns only from the lambda, so this keeps a failure from repeating on
          // every later tick.
          if (::testing::Test::HasFatalFailure()) return;  // one report, not one per tick
          for (uint32_t c = 0; c < channels; ++c) {
            const Voice* voice = song.channels[c].voice;
            // A channel's voice must be one of its own pair, 2c or 2c + 1.
            ASSERT_TRUE(voice == &song.voices[2 * c] || voice == &song.voices[2 * c + 1]);
            for (int v = 0; v < 2; ++v) {
              const Voice& pairVoice = song.voices[2 * c + v];
              ASSERT_GE(pairVoice.volume, 0) << "round " << round << " tick " << tick;
              ASSERT_LE(pairVoice.volume, 127) << "round " << round << " tick " << tick;
              ASSERT_GE(pairVoice.panning, 0) << "round " << round << " tick " << tick;
              ASSERT_LE(pairVoice.panning, 255) << "round " << round << " tick " << tick;
            }
          }
          ++tick;
        },
        4096);
  }
}
