// songbuild's list of the places where the program plays a module unlike a tracker.
#include "tools/songbuild/tracker_differences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/player/xm_builder.h"

namespace songbuild {
namespace {

using namespace xmtest;

// Three patterns played in turn: the last one's row 3 jumps back to order 0, which ends
// the song as played once (the cells after it are never reached).
XmSong DifferingSong() {
  XmSong song;
  song.channelCountField = 2;
  song.songLength = 3;
  song.orders = {0, 1, 2};
  song.patterns.push_back(MakePattern(
      8, 2,
      {
          {0, 0, PatternCell{49, 1, 0, 20, 0x04}},  // K04: tick 4 in a tracker
          {0, 1, PatternCell{49, 2, 0, 0, 0}},
          {1, 0, PatternCell{49, 1, 0, 20, 0x00}},  // K00: the same both ways
          {2, 0, PatternCell{49, 1, 0, 20, 0x09}},  // beyond the row's 6 ticks
          {2, 1, PatternCell{0, 0, 0, 12, 0x01}},   // C01
          {3, 1, PatternCell{0, 0, 0x11, 0, 0}},    // volume 01 in the volume column
          {3, 0, PatternCell{0, 0, 0x62, 0, 0}},    // volume column slides: counted
          {4, 0, PatternCell{0, 0, 0x72, 0, 0}},
          {4, 1, PatternCell{0, 0, 0, 12, 0x40}},
          {5, 1, PatternCell{0, 0, 0, 10, 0x20}},  // up past 64, to 84 ...
          {6, 1, PatternCell{0, 0, 0, 10, 0x20}},
          {7, 1, PatternCell{0, 0, 0, 10, 0x02}},  // ... and back: said once, where it began
      }));
  song.patterns.push_back(
      MakePattern(8, 2,
                  {
                      {0, 1, PatternCell{0, 0, 0, 10, 0x02}},
                      {1, 1, PatternCell{0, 0, 0, 12, 0x00}},
                      {2, 1, PatternCell{0, 0, 0, 10, 0x01}},  // below 0 ...
                      {4, 1, PatternCell{49, 2, 0, 0, 0}},     // ... and reset by a note: not heard
                  }));
  song.patterns.push_back(
      MakePattern(8, 2,
                  {
                      {1, 0, PatternCell{0, 0, 0, 16, 0x01}},   // G01
                      {3, 0, PatternCell{0, 0, 0, 11, 0x00}},   // back to order 0: the end
                      {5, 0, PatternCell{49, 1, 0, 20, 0x02}},  // never played
                  }));
  XmInstrument plain;
  plain.samples.push_back(SquareSample(64));
  song.instruments.push_back(plain);
  XmInstrument onePoint;
  onePoint.volumePointCount = 1;
  onePoint.volumeEnvelope[0] = {0, 40};
  onePoint.volumeFlags = ENVELOPE_ON;
  onePoint.samples.push_back(SquareSample(64));
  onePoint.samples.push_back(SquareSample(64, 3));
  song.instruments.push_back(onePoint);
  return song;
}

TEST(TrackerDifferences, EachPlaceOnceInPlayingOrder) {
  const std::vector<std::string> expected = {
      "instrument 2: its volume envelope of one point is off here, so a key-off silences the note "
      "at once; a "
      "tracker holds the point and the released note fades out",
      "instrument 2 sample 1: loop type 3 plays once here; a tracker loops it forward",
      "order 0 row 0 channel 1: K04 releases on tick 0 here, on tick 4 in a tracker",
      "order 0 row 2 channel 1: K09 releases on tick 0 here, not at all in a tracker (the row has "
      "6 ticks)",
      "order 0 row 2 channel 2: C01 is silent here, heard in a tracker",
      "order 0 row 3 channel 2: volume 01 is silent here, heard in a tracker",
      "order 0 row 5 channel 2: a volume slide goes on to 84 here, and a later slide back first "
      "uses up the "
      "excess; a tracker stops it at 64",
      "order 2 row 1 channel 1: G01 silences every channel here; a tracker plays them at 1/64",
      "volume column slides (6x, 7x) slide on tick 0 too here, from tick 1 in a tracker: 2 rows, "
      "the first at "
      "order 0 row 3 channel 1",
  };
  EXPECT_EQ(expected, TrackerDifferences(BuildXm(DifferingSong())));
}

TEST(TrackerDifferences, NoneForASongThatPlaysTheSameAndForOneThatDoesNotLoad) {
  EXPECT_TRUE(TrackerDifferences(BuildXm(SmallSong())).empty());
  EXPECT_TRUE(TrackerDifferences(std::vector<uint8_t>{1, 2, 3}).empty());
}

}  // namespace
}  // namespace songbuild
