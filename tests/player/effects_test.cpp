// The effect column on tick 0 and on the later ticks, the modulators and the sequencer
// effects, as traces of tiny songs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/channel_steps.h"
#include "player/row_effects.h"
#include "player/tick_effects.h"
#include "tests/player/trace.h"

using trace::RunTicks;
using trace::SetVolumeEnvelope;
using trace::TestSong;
using trace::Trace;

namespace {

// Runs a one-channel song of these rows, one instrument (sample volume 64, panning 128),
// at `speed`, and traces `ticks` ticks of channel 0.
std::string PlayRows(const std::vector<std::string>& rows, int ticks, const std::string& fields,
                     uint32_t speed = 6) {
  // One channel is enough here, because Trace is only ever asked about channel 0 by these callers.
  TestSong t(1);
  t.AddInstrument();
  t.AddPattern(rows);
  t.song.speed = speed;
  return Trace(t.player, ticks, fields);
}

// The rows and ticks a song visits, as "row.tick " for each tick.
std::string Visits(Player& player, int ticks) {
  std::string visits;
  // The callback sees the song after each tick has run, so song.row is the row that tick belongs
  // to. At speed 1, each tick therefore shows a new row.
  RunTicks(player, ticks, [&](uint32_t tick) {
    visits += std::to_string(player.song.row) + "." + std::to_string(tick) + " ";
  });
  return visits;
}

}  // namespace

// Tick 0 plays the base note; in a pattern delay the arpeggio goes on with tick 6, 7, ..
TEST(Arpeggio, CyclesThroughTheNotesAlsoInAPatternDelay) {
  TestSong t(2);
  t.AddInstrument();
  // Channel 1's EE1 makes row 0 play twice over, 12 ticks at speed 6, while channel 0's arpeggio
  // keeps stepping through base, +4 and +7 on each tick.
  t.AddPattern({"C-4 01 .. 047 | ... .. .. EE1", "... .. .. ... | ... .. .. ..."});
  std::string deltas;
  RunTicks(t.player, 13, [&](uint32_t) {
    deltas +=
        std::to_string(t.song.row) + ":" + std::to_string(t.song.channels[0].periodDelta) + " ";
  });
  // Linear periods move 64 per semitone, so +4 gives 256 and +7 gives 448. The 13th tick is row
  // 1's tick 0, which drops back to 0.
  EXPECT_EQ(deltas, "0:0 0:256 0:448 0:0 0:256 0:448 0:0 0:256 0:448 0:0 0:256 0:448 1:0 ");
}

// relativeNote 12 makes C-3 sound as the note above it. Going up an octave halves the Amiga
// period: 1712 / 2 − 1712 = −856. One semitone up is 1616, so the delta is −96.
TEST(Arpeggio, AmigaPeriodsUseTheRealNote) {
  TestSong t(1, /*linear=*/false);
  t.AddInstrument(100, 64, 0, /*relativeNote=*/12);
  t.AddPattern({"C-3 01 .. 0C1"});
  EXPECT_EQ(Trace(t.player, 3, "period pdelta"),
            "0 0 0 c0: period=1712 pdelta=0\n"
            "0 0 1 c0: period=1712 pdelta=-856\n"
            "0 0 2 c0: period=1712 pdelta=-96\n");
}

// 1FF subtracts 4 × 0xFF = 1020 per tick. That takes 500 below zero, and the period is held at 1
// instead.
TEST(Portamento, UpStopsAtPeriodOne) {
  TestSong t(1);
  t.AddInstrument();
  t.AddPattern({"... .. .. 1FF"});
  t.song.channels[0].period = 500;
  EXPECT_EQ(Trace(t.player, 3, "period"),
            "0 0 0 c0: period=500\n"
            "0 0 1 c0: period=1\n"
            "0 0 2 c0: period=1\n");
}

// 200 has no speed of its own and takes the 04 stored by 104, so it slides down 16 per tick,
// retracing 4576 → 4608. Tick 0 of each row leaves the period alone.
TEST(Portamento, UpAndDownShareOneMemory) {
  EXPECT_EQ(PlayRows({"C-4 01 .. 104", "... .. .. 200"}, 6, "period", 3),
            "0 0 0 c0: period=4608\n"
            "0 0 1 c0: period=4592\n"
            "0 0 2 c0: period=4576\n"
            "0 1 0 c0: period=4576\n"
            "0 1 1 c0: period=4592\n"
            "0 1 2 c0: period=4608\n");
}

// 310 moves 4 × 0x10 = 64 per tick. 4608 − 64 = 4544, and the next step would pass 4540, so it
// lands on the target and stays there.
TEST(TonePortamento, StopsOnTheTarget) {
  TestSong t(1);
  t.AddInstrument();
  t.AddPattern({"... .. .. 310"});
  t.song.channels[0].period = 4608;
  t.song.channels[0].notePeriod = 4540;
  EXPECT_EQ(Trace(t.player, 4, "period target flags"),
            "0 0 0 c0: period=4608 target=4540 flags=3\n"
            "0 0 1 c0: period=4544 target=4540 flags=1\n"
            "0 0 2 c0: period=4540 target=4540 flags=1\n"
            "0 0 3 c0: period=4540 target=4540 flags=1\n");
}

// The C-4 under a tone portamento does not restart at its own period on tick 0. It only becomes
// the target, so row 1 begins at B-3's 4672. One semitone is exactly one 64-step.
TEST(TonePortamento, UpwardsAndThroughTheVolumeColumn) {
  // Volume column F1: speed 16 per tick towards C-4 from B-3 (period 4672).
  EXPECT_EQ(PlayRows({"B-3 01 .. ...", "C-4 .. F1 ..."}, 6, "period", 3),
            "0 0 0 c0: period=4672\n"
            "0 0 1 c0: period=4672\n"
            "0 0 2 c0: period=4672\n"
            "0 1 0 c0: period=4672\n"
            "0 1 1 c0: period=4608\n"
            "0 1 2 c0: period=4608\n");
}

// Volume column 30 sets the volume to 32 on tick 0. The effect slides only on ticks 1 to 3, so
// each case changes three times.
TEST(VolumeSlide, UpNibbleWinsOverDown) {
  struct Case {
    const char* effect;
    const char* volumes;
  };
  const Case cases[] = {
      {"A51", "32 37 42 47 "},
      {"A05", "32 27 22 17 "},
      {"A55", "32 37 42 47 "},
      {"A00", "32 32 32 32 "},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument();
    t.AddPattern({std::string("C-4 01 30 ") + c.effect});
    std::string volumes;
    RunTicks(t.player, 4,
             [&](uint32_t) { volumes += std::to_string(t.song.channels[0].volume) + " "; });
    EXPECT_EQ(volumes, c.volumes) << c.effect;
  }
}

// 400 keeps speed 10 and depth 8 from the row before. The position carries on across the row
// boundary from 30 to 40 instead of restarting.
TEST(Vibrato, SineOfSpeed10Depth8) {
  EXPECT_EQ(PlayRows({"C-4 01 .. 4A8", "... .. .. 400"}, 6, "pdelta vibpos", 3),
            "0 0 0 c0: pdelta=0 vibpos=10\n"
            "0 0 1 c0: pdelta=13 vibpos=20\n"
            "0 0 2 c0: pdelta=14 vibpos=30\n"
            "0 1 0 c0: pdelta=3 vibpos=40\n"
            "0 1 1 c0: pdelta=-12 vibpos=50\n"
            "0 1 2 c0: pdelta=-16 vibpos=60\n");
}

// Position, speed and depth of the modulator, the wave control byte, and the delta of the
// tick (the tremolo's volume delta; the vibrato's period delta is half its value).
TEST(StepVibratoAndTremolo, ShapesFromTheirNibbleOfWaveControl) {
  // nextPosition is the position after one step, which is position + speed wrapped at 64. For
  // example, 31 + 10 = 41, and 60 + 10 = 70 wraps to 6.
  struct Case {
    bool vibrato;
    uint8_t waveControl, position, speed;
    int8_t depth;
    int32_t delta;
    uint8_t nextPosition;
  };
  const Case cases[] = {
      {false, 0x40, 8, 4, 15, 42, 12},     // E74: sine
      {false, 0x40, 40, 4, 15, -43, 44},   // sine, second half
      {false, 0x10, 8, 4, 15, -60, 12},    // E71: ramp
      {false, 0x10, 40, 4, 15, -420, 44},  // ramp, second half
      {false, 0x01, 8, 4, 15, 42, 12},     // vibrato nibble ignored
      {false, 0x20, 40, 4, 15, -60, 44},   // square
      {false, 0x30, 0, 4, 15, 59, 4},      // 3 is square too
      {true, 0x01, 31, 10, 15, -117, 41},  // ramp: -233 halved
      {true, 0x10, 31, 10, 15, 2, 41},     // tremolo nibble ignored: sine, 5 halved
      {true, 0x02, 60, 10, -8, 15, 6},     // negative depth; wraps at 64: 31 halved
  };
  for (const Case& c : cases) {
    // The channel is zeroed, so only the wave control and the one modulator under test are set.
    Channel channel{};
    channel.waveControl = c.waveControl;
    Modulator& modulator = c.vibrato ? channel.vibrato : channel.tremolo;
    // The braces fill position, speed and depth in that order.
    modulator = {c.position, c.speed, c.depth};
    if (c.vibrato)
      StepVibrato(channel);
    else
      StepTremolo(channel);
    EXPECT_EQ(c.vibrato ? channel.periodDelta : channel.volumeDelta, c.delta)
        << std::hex << int(c.waveControl) << std::dec << " at " << int(c.position);
    EXPECT_EQ(modulator.position, c.nextPosition);
  }
}

// E71 selects the ramp for the tremolo; the last offset of a tremolo row stays in the
// volume when the next row has no tremolo.
TEST(Tremolo, RampAndFoldIntoTheVolume) {
  // Row 1's tick 0 leaves the position at 0. Ticks 1 and 2 each add the speed of 4, and the −16
  // reached on tick 2 is the delta that row 2 folds into the volume.
  EXPECT_EQ(
      PlayRows({"C-4 01 .. E71", "... .. .. 748", "... .. .. ..."}, 7, "volume vdelta trempos", 3),
      "0 0 0 c0: volume=64 vdelta=0 trempos=0\n"
      "0 0 1 c0: volume=64 vdelta=0 trempos=0\n"
      "0 0 2 c0: volume=64 vdelta=0 trempos=0\n"
      "0 1 0 c0: volume=64 vdelta=0 trempos=0\n"
      "0 1 1 c0: volume=64 vdelta=0 trempos=4\n"
      "0 1 2 c0: volume=64 vdelta=-16 trempos=8\n"
      "0 2 0 c0: volume=48 vdelta=0 trempos=8\n");
}

TEST(Tremor, T21SoundsThreeTicksAndPausesTwo) {
  // T21 sounds for 2 + 1 = 3 ticks and pauses for 1 + 1 = 2. The tremor counter runs 1, 2, 3, 4, 0
  // in a cycle of five, and the −64 delta silences the full volume during the pause.
  EXPECT_EQ(PlayRows({"C-4 01 .. T21"}, 8, "vdelta tremor", 8),
            "0 0 0 c0: vdelta=0 tremor=1\n"
            "0 0 1 c0: vdelta=0 tremor=2\n"
            "0 0 2 c0: vdelta=0 tremor=3\n"
            "0 0 3 c0: vdelta=-64 tremor=4\n"
            "0 0 4 c0: vdelta=-64 tremor=0\n"
            "0 0 5 c0: vdelta=0 tremor=1\n"
            "0 0 6 c0: vdelta=0 tremor=2\n"
            "0 0 7 c0: vdelta=0 tremor=3\n");
}

// Flags: 1 frequency, 2 volume, 4 panning, 8 trigger.
TEST(Retrig, E93RestartsOnTickThreeOnly) {
  // Tick 0 has all four flags because of the new note, 15 = 8 + 4 + 2 + 1. The retrig on tick 3
  // gives 11 = 8 + 2 + 1, which is trigger, volume and frequency without panning.
  EXPECT_EQ(PlayRows({"C-4 01 .. E93"}, 6, "flags volume"),
            "0 0 0 c0: flags=15 volume=64\n"
            "0 0 1 c0: flags=1 volume=64\n"
            "0 0 2 c0: flags=1 volume=64\n"
            "0 0 3 c0: flags=11 volume=64\n"
            "0 0 4 c0: flags=1 volume=64\n"
            "0 0 5 c0: flags=1 volume=64\n");
}

TEST(Retrig, MultiRetrigWithCodeZeroKeepsTheVolume) {
  // R03 retriggers every third tick. Volume code 0 leaves out the volume flag, so tick 3 shows 9 =
  // 8 + 1.
  EXPECT_EQ(PlayRows({"C-4 01 .. R03"}, 6, "flags volume"),
            "0 0 0 c0: flags=15 volume=64\n"
            "0 0 1 c0: flags=1 volume=64\n"
            "0 0 2 c0: flags=1 volume=64\n"
            "0 0 3 c0: flags=9 volume=64\n"
            "0 0 4 c0: flags=1 volume=64\n"
            "0 0 5 c0: flags=1 volume=64\n");
}

// Multi retrig every tick from a volume of 32 (or -5), by volume code.
TEST(Retrig, MultiRetrigVolumeCodes) {
  // These are the expected volumes after one retrig, indexed by the volume code, for a start of 32
  // and of −5.
  const int32_t from32[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
  const int32_t fromMinus5[16] = {-5, -6, -7, -9, -13, -21, -3, -3, -5, -4, -3, -1, 3, 11, -8, -10};
  for (int code = 0; code < 16; ++code) {
    for (int start : {32, -5}) {
      TestSong t(1);
      t.AddInstrument();
      // The code becomes the effect's first hex digit and the interval is 1. Two ticks are run, so
      // the retrig happens on tick 1.
      t.AddPattern({"... .. .. R" + std::string(1, "0123456789ABCDEF"[code]) + "1"});
      // The volume is written straight into the channel, so a start outside 0..64 such as −5 can
      // be tried.
      t.song.channels[0].volume = start;
      RunTicks(t.player, 2);
      const Channel& c = t.song.channels[0];
      EXPECT_EQ(c.volume, start == 32 ? from32[code] : fromMinus5[code]) << "code " << code;
      // Every code except 0 changes the volume and must raise the volume flag. The trigger flag
      // must be set for every code, 0 included.
      EXPECT_EQ((c.updateFlags & UPDATE_VOLUME) != 0, code != 0) << "code " << code;
      EXPECT_NE(c.updateFlags & UPDATE_TRIGGER, 0) << "code " << code;
    }
  }
}

TEST(NoteCut, OnlyOnItsTick) {
  struct Case {
    const char* effect;
    const char* volumes;
  };
  // At speed 3 a row has only ticks 0 to 2. EC0 does not cut, EC3 comes too late, and only EC2
  // cuts, on tick 2.
  const Case cases[] = {{"EC0", "64 64 64 "}, {"EC3", "64 64 64 "}, {"EC2", "64 64 0 "}};
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument();
    t.AddPattern({std::string("C-4 01 .. ") + c.effect});
    t.song.speed = 3;
    std::string volumes;
    RunTicks(t.player, 3,
             [&](uint32_t) { volumes += std::to_string(t.song.channels[0].volume) + " "; });
    EXPECT_EQ(volumes, c.volumes) << c.effect;
  }
}

// Row 1 holds E-4 with volume column 0x20 and a note delay; speed 3.
TEST(NoteDelay, StartsOnItsTickOrNever) {
  struct Case {
    const char* effect;
    const char* trace;
  };
  // With ED1, E-4 starts on tick 1 at 4608 − 4 × 64 = 4352, and volume column 0x20 gives 16. The
  // flags are 11, which is trigger, volume and frequency. ED0 and ED3 never start it, though note
  // already reads 52 on tick 0.
  const Case cases[] = {
      {"ED0",
       "0 1 0 c0: note=52 period=4608 volume=64 flags=1\n"
       "0 1 1 c0: note=52 period=4608 volume=64 flags=1\n"
       "0 1 2 c0: note=52 period=4608 volume=64 flags=1\n"},
      {"ED1",
       "0 1 0 c0: note=52 period=4608 volume=64 flags=1\n"
       "0 1 1 c0: note=52 period=4352 volume=16 flags=11\n"
       "0 1 2 c0: note=52 period=4352 volume=16 flags=1\n"},
      {"ED3",
       "0 1 0 c0: note=52 period=4608 volume=64 flags=1\n"
       "0 1 1 c0: note=52 period=4608 volume=64 flags=1\n"
       "0 1 2 c0: note=52 period=4608 volume=64 flags=1\n"},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddInstrument();
    t.AddPattern({"C-4 01 .. ...", std::string("E-4 01 20 ") + c.effect});
    t.song.speed = 3;
    const std::string full = Trace(t.player, 6, "note period volume flags");
    // Only row 1 is compared; row 0 plays the same plain C-4 in every case.
    EXPECT_EQ(full.substr(full.find("0 1 0")), c.trace) << c.effect;
  }
}

// The late start keeps the envelope level only when it was above 9, and the modulator
// positions only where the wave control protects them.
TEST(NoteDelay, LateStartResetsTheChannel) {
  struct Case {
    int32_t level;
    uint8_t waveControl;
    const char* line;
  };
  const Case cases[] = {
      {9, 0x00, "env=0 envdone=0 trempos=0 vibpos=0 keyoff=0 fade=65536"},
      {10, 0x00, "env=64 envdone=0 trempos=0 vibpos=0 keyoff=0 fade=65536"},
      {64, 0x4F, "env=64 envdone=0 trempos=7 vibpos=5 keyoff=0 fade=65536"},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    // A finished envelope leaves the level as it is until the late start.
    SetVolumeEnvelope(t.AddInstrument(), {{0, 64}, {10, 0}}, ENVELOPE_ON);
    // The cell has no instrument number, so nothing but the late start itself resets the preset
    // state below.
    t.AddPattern({"C-4 .. .. ED1"});
    Channel& channel = t.song.channels[0];
    // The envelope is marked done with a chosen level, the key is off and the fadeout is partly
    // used. The late start on tick 1 must put each of these back.
    channel.volumeEnvelope.done = 1;
    channel.volumeEnvelope.level = c.level;
    channel.waveControl = c.waveControl;
    channel.tremolo.position = 7;
    channel.vibrato.position = 5;
    channel.keyOff = 1;
    channel.fadeoutVolume = 100;
    const std::string full = Trace(t.player, 2, "env envdone trempos vibpos keyoff fade");
    // The 10 skips the "0 0 1 c0: " prefix, so only the fields after the late start are compared.
    EXPECT_EQ(full.substr(full.find("0 0 1 c0: ") + 10), std::string(c.line) + "\n")
        << c.level << " " << int(c.waveControl);
  }
}

TEST(GlobalVolume, SlideInTwoChannelsCountsTwiceAndGoesBelowZero) {
  TestSong t(2);
  // Row 0 has H01 in both channels. Row 1 sets the global volume to 1 in channel 0, and channel
  // 1's H00 reuses its own memory of 01.
  t.AddPattern({"... .. .. H01 | ... .. .. H01", "... .. .. G01 | ... .. .. H00"});
  t.song.speed = 3;
  // Each H01 takes 1 per tick and two channels take 2, giving 64 → 62 → 60. In row 1 only one
  // slide is left, and it runs on from 1 past 0 to −1.
  EXPECT_EQ(Trace(t.player, 6, "gvol"),
            "0 0 0 c0: gvol=64\n"
            "0 0 1 c0: gvol=62\n"
            "0 0 2 c0: gvol=60\n"
            "0 1 0 c0: gvol=1\n"
            "0 1 1 c0: gvol=0\n"
            "0 1 2 c0: gvol=-1\n");
}

TEST(FineVolumeSlide, MemoryIsSigned) {
  // Volume column 20 gives 16, and EA3 takes it to 19. EB0 repeats +3 to reach 22, which shows
  // that the memory keeps the direction along with the size. EB2 gives 20, and EA0 repeats −2 to
  // reach 18.
  EXPECT_EQ(PlayRows({"C-4 01 20 EA3", "... .. .. EB0", "... .. .. EB2", "... .. .. EA0"}, 4,
                     "volume", 1),
            "0 0 0 c0: volume=19\n"
            "0 1 0 c0: volume=22\n"
            "0 2 0 c0: volume=20\n"
            "0 3 0 c0: volume=18\n");
}

TEST(FinePortamento, AndExtraFine) {
  // E12 moves 4 × 2 = 8, E10 repeats it, and E23 adds 12. X15 moves only 1 per unit, so 5, and X10
  // repeats it. X23 adds 3, and X35 is neither up nor down, so the period stays put.
  EXPECT_EQ(PlayRows({"C-4 01 .. E12", "... .. .. E10", "... .. .. E23", "... .. .. X15",
                      "... .. .. X10", "... .. .. X23", "... .. .. X35"},
                     7, "period", 1),
            "0 0 0 c0: period=4600\n"
            "0 1 0 c0: period=4592\n"
            "0 2 0 c0: period=4604\n"
            "0 3 0 c0: period=4599\n"
            "0 4 0 c0: period=4594\n"
            "0 5 0 c0: period=4597\n"
            "0 6 0 c0: period=4597\n");
}

TEST(PatternLoop, E62PlaysTheLoopThreeTimes) {
  TestSong t(1);
  // Row 4 marks the loop start and row 10 jumps back twice. That gives three passes over rows 4 to
  // 10, after which the count is back to 0.
  std::vector<std::string> rows(12, "... .. .. ...");
  rows[4] = "... .. .. E60";
  rows[10] = "... .. .. E62";
  t.AddPattern(rows);
  t.song.speed = 1;
  EXPECT_EQ(Visits(t.player, 26),
            "0.0 1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 "
            "4.0 5.0 6.0 7.0 8.0 9.0 10.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 ");
  EXPECT_EQ(t.song.channels[0].patternLoop.count, 0);
}

TEST(Jumps, PatternBreakAndPositionJump) {
  struct Case {
    std::vector<std::string> row;
    int32_t nextOrder, nextRow;
  };
  // The break row reads as two decimal digits, so D32 goes to row 32 and D1F to 1 × 10 + 15 = 25.
  // A B in a later channel resets the row an earlier D set. B09 points past the six orders and
  // gives order 0.
  const Case cases[] = {
      {{"... .. .. D32", "... .. .. ...", "... .. .. ...", "... .. .. ..."}, 1, 32},
      {{"... .. .. D1F", "... .. .. ...", "... .. .. ...", "... .. .. ..."}, 1, 25},
      {{"... .. .. B05", "... .. .. ...", "... .. .. ...", "... .. .. D10"}, 5, 10},
      {{"... .. .. D10", "... .. .. ...", "... .. .. ...", "... .. .. B05"}, 5, 0},
      {{"... .. .. B09", "... .. .. ...", "... .. .. ...", "... .. .. ..."}, 0, 0},
  };
  for (const Case& c : cases) {
    TestSong t(4);
    std::string row;
    // The cells of the four channels are joined into one row of the pattern.
    for (const std::string& cell : c.row) row += (row.empty() ? "" : "|") + cell;
    t.AddPattern({row});
    t.SetOrders({0, 0, 0, 0, 0, 0});
    RunTicks(t.player, 1);
    EXPECT_EQ(t.song.nextOrder, c.nextOrder) << row;
    EXPECT_EQ(t.song.nextRow, c.nextRow) << row;
  }
}

TEST(Jumps, PatternBreakInTheLastOrderGoesToOrderZero) {
  TestSong t(1);
  t.AddPattern({"... .. .. ...", "... .. .. ...", "... .. .. ...", "... .. .. ..."});
  t.AddPattern({"... .. .. D02", "... .. .. ...", "... .. .. ...", "... .. .. ..."});
  // Order 1 is the last order, so D02 there goes to row 2 of order 0. The trace shows 1/0 followed
  // by 0/2.
  t.SetOrders({0, 1});
  t.song.speed = 1;
  std::string visits;
  RunTicks(t.player, 8, [&](uint32_t) {
    visits += std::to_string(t.song.order) + "/" + std::to_string(t.song.row) + " ";
  });
  EXPECT_EQ(visits, "0/0 0/1 0/2 0/3 1/0 0/2 0/3 1/0 ");
}

TEST(PatternDelay, EE2AtSpeed6Lasts18Ticks) {
  TestSong t(2);
  t.AddInstrument();
  // EE2 plays row 0 three times over, 3 × 6 = 18 ticks, numbered 0 to 17. Volume column 20 sets
  // 16, and A10 adds 1 per tick.
  t.AddPattern({"C-4 01 20 A10 | ... .. .. EE2", "... .. .. ... | ... .. .. ..."});
  std::string visits;
  RunTicks(t.player, 19, [&](uint32_t tick) {
    if (tick == 17 || t.song.row == 1)
      visits += std::to_string(t.song.row) + "." + std::to_string(tick) + ":" +
                std::to_string(t.song.channels[0].volume) + " ";
  });
  // Reaching 33 = 16 + 17 means the slide ran on every tick from 1 to 17. Only the row's tick 0 is
  // skipped, not the first tick of each repeat.
  EXPECT_EQ(visits, "0.17:33 1.0:33 ");
}

TEST(SetSpeed, SpeedAndTempo) {
  struct Case {
    const char* effect;
    uint32_t speed, samplesPerTick;
  };
  // Values below 0x20 set the speed and leave 960 samples per tick. From 0x20 up the value is the
  // tempo and the speed stays 6. 3750 × 32 = 120000, and 470 is 120000 / 255 rounded down, so the
  // samples per tick fall inversely with the tempo.
  const Case cases[] = {{"F00", 0, 960}, {"F1F", 31, 960}, {"F20", 6, 3750}, {"FFF", 6, 470}};
  for (const Case& c : cases) {
    TestSong t(1);
    t.AddPattern({std::string("... .. .. ") + c.effect});
    RunTicks(t.player, 1);
    EXPECT_EQ(t.song.speed, c.speed) << c.effect;
    EXPECT_EQ(t.song.samplesPerTick, c.samplesPerTick) << c.effect;
  }
}

TEST(SetSpeed, SpeedZeroMakesEveryTickARow) {
  TestSong t(1);
  t.AddPattern({"... .. .. F00", "... .. .. ...", "... .. .. ..."});
  // At speed 0 each tick is a new row. After row 2 the three-row pattern starts again at row 0.
  EXPECT_EQ(Visits(t.player, 4), "0.0 1.0 2.0 0.0 ");
}

TEST(SetVolume, C80IsNotClamped) {
  EXPECT_EQ(PlayRows({"C-4 01 .. C80"}, 1, "volume"), "0 0 0 c0: volume=128\n");
}

TEST(Panning, SetAndSlide) {
  // 8F0 sets 240, and P80 adds 8 on the later tick. E83 sets 3 × 16 = 48, and P0F takes 15 off.
  // Rows without a note show flags 7 on tick 0; a slide tick shows 5, frequency and panning.
  EXPECT_EQ(PlayRows({"C-4 01 .. 8F0", "... .. .. P80", "... .. .. E83", "... .. .. P0F"}, 8,
                     "pan flags", 2),
            "0 0 0 c0: pan=240 flags=15\n"
            "0 0 1 c0: pan=240 flags=1\n"
            "0 1 0 c0: pan=240 flags=7\n"
            "0 1 1 c0: pan=248 flags=5\n"
            "0 2 0 c0: pan=48 flags=7\n"
            "0 2 1 c0: pan=48 flags=1\n"
            "0 3 0 c0: pan=48 flags=7\n"
            "0 3 1 c0: pan=33 flags=5\n");
}

TEST(Panning, SlideClampsAtTheEnds) {
  // The slides stop at 255 and 0 instead of going to 263 or −13.
  EXPECT_EQ(
      PlayRows({"C-4 01 .. 8FE", "... .. .. PF0", "... .. .. 802", "... .. .. P0F"}, 8, "pan", 2),
      "0 0 0 c0: pan=254\n"
      "0 0 1 c0: pan=254\n"
      "0 1 0 c0: pan=254\n"
      "0 1 1 c0: pan=255\n"
      "0 2 0 c0: pan=2\n"
      "0 2 1 c0: pan=2\n"
      "0 3 0 c0: pan=2\n"
      "0 3 1 c0: pan=0\n");
}

// E5 writes the sample's finetune after the same cell's note has its period.
TEST(SetFinetune, AppliesToTheNextNotes) {
  // The first C-4 keeps 4608, and only the second C-4, played after E58, comes out at 4604.
  EXPECT_EQ(PlayRows({"C-4 01 .. E58", "C-4 01 .. ..."}, 2, "period", 1),
            "0 0 0 c0: period=4608\n"
            "0 1 0 c0: period=4604\n");
}

TEST(EnvelopePosition, InsideAndPastTheLastPoint) {
  struct Case {
    const char* effect;
    const char* trace;
  };
  // The envelope goes 64 at tick 0, 32 at tick 10 and 16 at tick 20. L05 gives 64 − 32 × 5 / 10 =
  // 48, and tick 6 gives 44. L30 is tick 48, past the last point, so the envelope holds 16 and is
  // marked done.
  const Case cases[] = {
      {"L05",
       "0 0 0 c0: env=48 envtick=5 envdone=0\n"
       "0 0 1 c0: env=44 envtick=6 envdone=0\n"},
      {"L30",
       "0 0 0 c0: env=16 envtick=1 envdone=1\n"
       "0 0 1 c0: env=16 envtick=1 envdone=1\n"},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    SetVolumeEnvelope(t.AddInstrument(), {{0, 64}, {10, 32}, {20, 16}}, ENVELOPE_ON);
    t.AddPattern({std::string("C-4 01 .. ") + c.effect});
    EXPECT_EQ(Trace(t.player, 2, "env envtick envdone"), c.trace) << c.effect;
  }
}

// Sample of 1000 frames without loop, so its loop end is 1000; speed 2, each tick mixed
// (C-4 advances about 167 frames per tick). An offset at or past the end starts no note
// and restarts the playing voice from frame 0; one inside it starts the note there on the
// other voice of the pair.
TEST(SampleOffset, StartsInsideTheSampleOrRestartsThePlayingVoice) {
  TestSong t(1);
  t.AddInstrument(1000);
  t.AddPattern({"C-4 01 .. ...", "C-4 01 .. 904", "C-4 01 .. 902", "... .. .. 9FF"});
  t.song.speed = 2;
  // 904 is 4 × 256 = 1024, which is at or past 1000, so the playing voice restarts with flags 7
  // and no trigger. 902 is 512, so the note starts there on voice 1, and 512 + 167 = 679. 9FF
  // without a note restarts voice 1 from 0.
  EXPECT_EQ(Trace(t.player, 8, "voice vpos vstart flags", {0}, /*mix=*/true),
            "0 0 0 c0: voice=0 vpos=0 vstart=0 flags=15\n"
            "0 0 1 c0: voice=0 vpos=167 vstart=0 flags=1\n"
            "0 1 0 c0: voice=0 vpos=0 vstart=0 flags=7\n"
            "0 1 1 c0: voice=0 vpos=167 vstart=0 flags=1\n"
            "0 2 0 c0: voice=1 vpos=512 vstart=0 flags=15\n"
            "0 2 1 c0: voice=1 vpos=679 vstart=0 flags=1\n"
            "0 3 0 c0: voice=1 vpos=0 vstart=0 flags=3\n"
            "0 3 1 c0: voice=1 vpos=167 vstart=0 flags=1\n");
}

TEST(SetVolume, C80IsLimitedAtTheVoice) {
  // These results fit a voice volume of 2 × volume − 1 capped at 127: 128 gives 127 and 32 gives
  // 63.
  EXPECT_EQ(PlayRows({"C-4 01 .. C80", "... .. .. C20"}, 2, "volume vvol", 1),
            "0 0 0 c0: volume=128 vvol=127\n"
            "0 1 0 c0: volume=32 vvol=63\n");
}

// The retrig moves the note to the other voice of the pair on tick 3.
TEST(Retrig, E93StartsTheNoteOnTheOtherVoice) {
  // Nothing is mixed, so the voice position stays 0. Only the switch from voice 0 to voice 1 shows
  // the retrig.
  EXPECT_EQ(PlayRows({"C-4 01 .. E93"}, 4, "voice vpos", 6),
            "0 0 0 c0: voice=0 vpos=0\n"
            "0 0 1 c0: voice=0 vpos=0\n"
            "0 0 2 c0: voice=0 vpos=0\n"
            "0 0 3 c0: voice=1 vpos=0\n");
}

// ED0: the delayed note never starts; the voice keeps the previous note's volume (16 gives
// voice volume 31) for the whole row, though the volume column slides the channel's.
TEST(NoteDelay, NeverStartingKeepsThePreviousVoice) {
  // Volume column 65 slides 5 down on the later tick, so the channel goes from 16 to 11 while the
  // voice stays at 31.
  EXPECT_EQ(PlayRows({"C-4 01 20 ...", "E-4 01 65 ED0"}, 4, "voice volume vvol", 2),
            "0 0 0 c0: voice=0 volume=16 vvol=31\n"
            "0 0 1 c0: voice=0 volume=16 vvol=31\n"
            "0 1 0 c0: voice=0 volume=16 vvol=31\n"
            "0 1 1 c0: voice=0 volume=11 vvol=31\n");
}
