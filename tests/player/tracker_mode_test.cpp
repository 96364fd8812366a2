// The two ways of playing a module: by the player's exact rules (the default) and as
// trackers play it (SONG_TRACKER_MODE). Each case is a small module rendered in both modes
// and measured tick by tick: the tick a note is released, a one-point envelope ringing on,
// a loop of type 3 sounding past its end, a volume slide's stop at 64, the final volume.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "execmusic/control.h"
#include "execmusic/song_render.h"
#include "tests/player/xm_builder.h"

namespace xmtest {
namespace {

constexpr uint32_t TICK_FRAMES = 960;  // 125 BPM at 48000 Hz
constexpr uint32_t RAMP_FRAMES = 128;  // a volume change reaches its target within this

enum Mode { EXACT, TRACKER };
const char* ModeName(Mode mode) { return mode == EXACT ? "exact" : "tracker"; }

// Mean absolute left and right sample of each tick, after the ramp at its start.
struct TickLevel {
  double left, right;
};

std::vector<TickLevel> TickLevels(const XmSong& song, Mode mode, uint32_t ticks) {
  const std::vector<uint8_t> image = BuildXm(song);
  char error[128] = "";
  const uint32_t flags =
      SONG_FROM_MEMORY | SONG_NO_LOOP | (mode == TRACKER ? SONG_TRACKER_MODE : 0);
  std::unique_ptr<SongRender, void (*)(SongRender*)> render(
      OpenSongRender(image.data(), image.size(), flags, error, sizeof error), CloseSongRender);
  EXPECT_NE(nullptr, render) << error;
  std::vector<TickLevel> levels;
  if (render == nullptr) return levels;
  std::vector<int16_t> frames(size_t{TICK_FRAMES} * 2);
  for (uint32_t t = 0; t < ticks; ++t) {
    if (RenderSongFrames(render.get(), frames.data(), TICK_FRAMES) != TICK_FRAMES) break;
    double left = 0, right = 0;
    for (uint32_t i = RAMP_FRAMES; i < TICK_FRAMES; ++i) {
      left += std::abs(frames[2 * i]);
      right += std::abs(frames[2 * i + 1]);
    }
    levels.push_back({left / (TICK_FRAMES - RAMP_FRAMES), right / (TICK_FRAMES - RAMP_FRAMES)});
  }
  return levels;
}

// The song's levels as the exact player and as a tracker plays it, `ticks` ticks of each.
struct ModeLevels {
  std::vector<TickLevel> exact, tracker;
};

void LevelsInBothModes(const XmSong& song, uint32_t ticks, ModeLevels* levels) {
  levels->exact = TickLevels(song, EXACT, ticks);
  levels->tracker = TickLevels(song, TRACKER, ticks);
  ASSERT_EQ(ticks, levels->exact.size());
  ASSERT_EQ(ticks, levels->tracker.size());
}

// One channel, one instrument with the given sample, the cells placed in a pattern of
// `rows` rows at `speed` ticks a row, and an empty row more, so that the song plays on
// through every tick of the last of those rows.
XmSong OneChannel(uint16_t rows, uint16_t speed, const std::vector<PlacedCell>& cells,
                  const XmSample& sample = SquareSample(64)) {
  XmSong song;
  song.channelCountField = 1;
  song.tempo = speed;
  song.patterns.push_back(MakePattern(static_cast<uint16_t>(rows + 1), 1, cells));
  XmInstrument instrument;
  instrument.samples.push_back(sample);
  song.instruments.push_back(instrument);
  return song;
}

// The first tick from which the note is silent, or -1 when it sounds to the end.
int SilentFrom(const std::vector<TickLevel>& levels) {
  int silent = -1;
  for (size_t t = 0; t < levels.size(); ++t) {
    const bool quiet = levels[t].left == 0 && levels[t].right == 0;
    if (!quiet) silent = -1;
    if (quiet && silent < 0) silent = static_cast<int>(t);
  }
  return silent;
}

// Kxx: the exact player releases on tick 0 whatever xx is; a tracker on tick xx, not at
// all when xx is beyond the row's ticks, and on tick 0 for K00. Without a volume envelope
// a released note falls silent at once.
TEST(TrackerMode, KeyOffReleasesOnItsTick) {
  struct Case {
    uint8_t parameter;
    uint16_t speed;
    int exactSilentFrom, trackerSilentFrom;  // -1: still sounding at the end
  };
  const Case cases[] = {
      {0x04, 6, 0, 4},
      {0x01, 6, 0, 1},
      {0x00, 6, 0, 0},
      {0x08, 6, 0, -1},  // beyond the row's six ticks: never released
  };
  for (const Case& c : cases) {
    const XmSong song = OneChannel(4, c.speed, {{0, 0, PatternCell{49, 1, 0, 20, c.parameter}}});
    for (Mode mode : {EXACT, TRACKER}) {
      const std::vector<TickLevel> levels = TickLevels(song, mode, 4u * c.speed - 1);
      ASSERT_EQ(4u * c.speed - 1, levels.size());
      EXPECT_EQ(mode == EXACT ? c.exactSilentFrom : c.trackerSilentFrom, SilentFrom(levels))
          << "K" << std::hex << int(c.parameter) << " " << ModeName(mode);
    }
  }
}

// A volume envelope of one point: off in the exact player, so the key-off on row 2 silences
// the note; a tracker holds the point's value and the released note fades out.
TEST(TrackerMode, OnePointEnvelopeRingsOnAfterKeyOff) {
  XmSong song =
      OneChannel(16, 6, {{0, 0, PatternCell{49, 1, 0, 0, 0}}, {2, 0, PatternCell{97, 0, 0, 0, 0}}});
  XmInstrument& instrument = song.instruments[0];
  instrument.volumePointCount = 1;
  instrument.volumeEnvelope[0] = {0, 48};
  instrument.volumeFlags = ENVELOPE_ON | ENVELOPE_SUSTAIN;
  instrument.fadeout = 0x100;  // 1/128 of the volume a tick: silent 128 ticks after key-off

  ModeLevels levels;
  ASSERT_NO_FATAL_FAILURE(LevelsInBothModes(song, 60, &levels));
  const auto& [exact, tracker] = levels;
  EXPECT_EQ(12, SilentFrom(exact));
  EXPECT_EQ(-1, SilentFrom(tracker));
  // Before the key-off the exact player plays the note without envelope, the tracker at the
  // point's 48 of 64.
  EXPECT_NEAR(tracker[6].left / exact[6].left, 48.0 / 64, 0.02);
  // After it the tracker's note fades by 1/128 a tick, from tick 12 on.
  EXPECT_NEAR(tracker[58].left / tracker[10].left, 1 - 47.0 / 128, 0.01);
}

// Loop type 3 (both loop bits): played once by the exact player, looped forward by a
// tracker. A C-4 of 2000 frames ends after about 12 ticks.
TEST(TrackerMode, LoopTypeThreeLoopsForward) {
  XmSample sample = SquareSample(2000, 3);
  sample.loopStart = 1000;
  sample.loopLength = 1000;
  const XmSong song = OneChannel(8, 6, {{0, 0, PatternCell{49, 1, 0, 0, 0}}}, sample);
  ModeLevels levels;
  ASSERT_NO_FATAL_FAILURE(LevelsInBothModes(song, 40, &levels));
  const auto& [exact, tracker] = levels;
  const int exactEnd = SilentFrom(exact);
  EXPECT_GE(exactEnd, 11);
  EXPECT_LE(exactEnd, 13);
  EXPECT_EQ(-1, SilentFrom(tracker));
  EXPECT_NEAR(tracker[39].left, tracker[2].left, tracker[2].left * 0.03);
}

// Slides up past 64 for three rows, then down by 4 a step. The exact player first uses up
// the excess and stays at full volume; a tracker stopped the volume at 64 and fades from
// the first slide down. The same for the effect column's slide (ticks 1 to 5), the volume
// column's (every tick in the exact player, ticks 1 to 5 in a tracker) and the fine slides
// (tick 0).
TEST(TrackerMode, VolumeSlideStopsAt64) {
  struct Case {
    const char* name;
    PatternCell up, down;
    double trackerOnRow5;  // the tracker's volume after tick 0 of row 5
  };
  const Case cases[] = {
      {"A", PatternCell{0, 0, 0, 10, 0xF0}, PatternCell{0, 0, 0, 10, 0x04}, 64 - 5 * 4},
      {"volume column", PatternCell{0, 0, 0x7F, 0, 0}, PatternCell{0, 0, 0x64, 0, 0}, 64 - 5 * 4},
      {"fine", PatternCell{0, 0, 0, 14, 0xAF}, PatternCell{0, 0, 0, 14, 0xB4}, 64 - 2 * 4},
  };
  for (const Case& c : cases) {
    std::vector<PlacedCell> cells = {{0, 0, PatternCell{49, 1, 0, 12, 64}}};
    for (uint32_t r = 1; r <= 3; ++r) cells.push_back({r, 0, c.up});
    for (uint32_t r = 4; r < 12; ++r) cells.push_back({r, 0, c.down});
    const XmSong song = OneChannel(12, 6, cells);
    ModeLevels levels;
    ASSERT_NO_FATAL_FAILURE(LevelsInBothModes(song, 71, &levels));
    const auto& [exact, tracker] = levels;
    const double full = tracker[2].left;
    EXPECT_NEAR(exact[30].left, exact[2].left, exact[2].left * 0.01) << c.name;
    EXPECT_NEAR(tracker[30].left / full, c.trackerOnRow5 / 64, 0.01) << c.name;
  }
}

// The final volume: the exact player's scale tops out a step of 64 low, so volume 1 is
// silent and small volumes lose most of their level; a tracker's plays each volume v at
// v / 64 of volume 64, the same on both sides at the centre.
TEST(TrackerMode, FinalVolumeHasAStepFor1) {
  const uint8_t volumes[] = {64, 32, 8, 3, 2, 1};
  std::vector<PlacedCell> cells;
  for (uint32_t r = 0; r < 6; ++r)
    cells.push_back({r, 0,
                     PatternCell{static_cast<uint8_t>(r == 0 ? 49 : 0),
                                 static_cast<uint8_t>(r == 0 ? 1 : 0), 0, 12, volumes[r]}});
  const XmSong song = OneChannel(6, 2, cells);
  ModeLevels levels;
  ASSERT_NO_FATAL_FAILURE(LevelsInBothModes(song, 12, &levels));
  const auto& [exact, tracker] = levels;
  const double full = tracker[1].left;
  for (uint32_t r = 0; r < 6; ++r) {
    const TickLevel& t = tracker[2 * r + 1];
    EXPECT_NEAR(t.left / full, volumes[r] / 64.0, 0.001) << "volume " << int(volumes[r]);
    EXPECT_EQ(t.left, t.right) << "volume " << int(volumes[r]);
  }
  // Exact: volume 1 silent, volume 2 at half its share, 64 just under full.
  EXPECT_EQ(0, exact[11].left);
  EXPECT_EQ(0, exact[11].right);
  EXPECT_NEAR(exact[9].right / full, 1 / 64.0, 0.001);
  EXPECT_LT(exact[1].left, full);
}

}  // namespace
}  // namespace xmtest
