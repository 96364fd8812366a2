// The voice mixer: loop boundaries, ping-pong reflection, ramps, the interpolation and
// rounding of one frame, and an equivalence check of the mixing loops against a plain
// frame-by-frame mixer kept here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "player/mixer.h"
#include "player/song.h"

namespace {

// A sample whose data is exactly its frames and three spare frames, so that a read outside
// them is caught by the address sanitizer.
struct TestSample {
  std::unique_ptr<int16_t[]> frames;
  Sample sample{};

  TestSample(uint32_t length, uint32_t loopStart, uint32_t loopLength, uint8_t loopType)
      : frames(new int16_t[length + 3]()) {
    sample.length = length;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    sample.loopType = loopType;
    sample.data = frames.get();
  }
  // Frame i holds base + i, the spare frames 0; then the loop fix-up a loader applies.
  void FillRamp(int16_t base) {
    for (uint32_t i = 0; i < sample.length; i++) frames[i] = static_cast<int16_t>(base + i);
    const uint32_t end = sample.loopStart + sample.loopLength;
    if (sample.loopType == 1) frames[end] = frames[sample.loopStart];
    if (sample.loopType == 2 && end > 0) frames[end] = frames[end - 1];
  }
};

// A song of `channels` channels whose voices are all idle.
struct TestSong {
  Song song{};
  std::vector<Voice> voices;
  explicit TestSong(uint32_t channels) : voices(2 * channels) {
    song.channelCount = channels;
    song.voices = voices.data();
  }
};

uint64_t StepOf(double frames) { return static_cast<uint64_t>(frames * 4294967296.0); }

// A voice settled at side volumes `left` and `right` (in target units x 128): no ramp runs.
Voice SettledVoice(Sample& sample, int32_t left, int32_t right) {
  Voice v{};
  v.sample = &sample;
  v.currentLeft = left;
  v.currentRight = right;
  // The smallest targets the volumes settle below.
  v.targetLeft = left > 0 ? (left + 127) / 128 : 0;
  v.targetRight = right > 0 ? (right + 127) / 128 : 0;
  v.rampKey = (static_cast<uint32_t>(v.targetLeft) << 16) | static_cast<uint32_t>(v.targetRight);
  return v;
}

void SetStep(Voice& v, uint64_t step) {
  v.stepInteger = static_cast<uint32_t>(step >> 32);
  v.stepFraction = static_cast<uint32_t>(step);
}

void SetPosition(Voice& v, int32_t position, uint32_t fraction) {
  v.position = position;
  v.positionFraction = fraction;
}

// Mixes `frames` frames of the single voice `v` in one run; returns the mix buffer.
std::vector<int32_t> MixOne(Voice& v, uint32_t frames) {
  TestSong t(1);
  t.voices[0] = v;
  std::vector<int32_t> mix(2 * frames, 0);
  MixVoices(t.song, mix.data(), frames);
  v = t.voices[0];
  return mix;
}

TEST(MixVoices, EmptySampleStopsWithoutOutput) {
  TestSample empty(0, 0, 0, 0);
  Voice v = SettledVoice(empty.sample, 128 * 64, 128 * 64);
  SetStep(v, StepOf(1.0));
  std::vector<int32_t> mix = MixOne(v, 16);
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(mix, std::vector<int32_t>(32, 0));
}

// With a side volume of 128 a frame adds exactly the interpolated value, 64 x the sample
// value; on a sample whose frame i holds i that is 64 x the position.
struct UnloopedCase {
  double step;
  uint32_t framesMixed;
  int32_t lastValue;  // 64 x the last position mixed
};

TEST(MixVoices, UnloopedSampleMixesToItsEndAndStops) {
  const UnloopedCase cases[] = {{1.0, 1000, 64 * 999}, {1.5, 667, 64 * 999}};
  for (const UnloopedCase& c : cases) {
    TestSample s(1000, 0, 1000, 0);
    s.FillRamp(0);
    Voice v = SettledVoice(s.sample, 128, 128);
    SetStep(v, StepOf(c.step));
    std::vector<int32_t> mix = MixOne(v, 1100);
    uint32_t mixed = 0;
    for (uint32_t k = 1; k < 1100; k++) {
      if (mix[2 * k] != 0) mixed = k + 1;
      ASSERT_EQ(mix[2 * k], k < c.framesMixed ? static_cast<int32_t>(64 * c.step * k) : 0)
          << "step " << c.step << " frame " << k;
      ASSERT_EQ(mix[2 * k + 1], mix[2 * k]);
    }
    EXPECT_EQ(mixed, c.framesMixed) << "step " << c.step;
    EXPECT_EQ(mix[2 * (c.framesMixed - 1)], c.lastValue);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.positionFraction, 0u);
  }
}

TEST(MixVoices, LastFrameOfUnloopedSampleReadsTheFirstSpareFrame) {
  TestSample s(1000, 0, 1000, 0);
  s.FillRamp(0);
  s.frames[1000] = 2000;  // a value a loader never leaves there, to see it read
  Voice v = SettledVoice(s.sample, 128, 128);
  SetStep(v, StepOf(1.0));
  SetPosition(v, 999, 0x80000000u);
  std::vector<int32_t> mix = MixOne(v, 4);
  // Halfway between 999 and 2000.
  EXPECT_EQ(mix[0], 64 * 999 + 32 * (2000 - 999));
  EXPECT_EQ(mix[2], 0);
  EXPECT_EQ(v.sample, nullptr);
}

// State of a voice after a number of frames in one run.
struct BoundaryCase {
  const char* name;
  uint32_t length, loopStart, loopLength;
  uint8_t loopType;
  int32_t position;
  uint32_t fraction;
  uint8_t backward;
  double step;
  uint32_t frames;
  // expected
  bool playing;
  int32_t endPosition;
  uint32_t endFraction;
  uint8_t endBackward;
};

TEST(MixVoices, BoundaryHandling) {
  const BoundaryCase cases[] = {
      {"forward loop wraps 151 to 101", 150, 100, 50, 1, 148, 0, 0, 3.0, 1, true, 101, 0, 0},
      {"forward loop, far overshoot", 150, 100, 50, 1, 149, 0, 0, 30.0, 1, true, 129, 0, 0},
      {"forward loop from its end", 150, 100, 50, 1, 150, 0, 0, 1.0, 1, true, 101, 0, 0},
      {"just past the end waits", 150, 100, 50, 1, 150, 7, 0, 1.0, 4, true, 150, 7, 0},
      {"ping-pong mirrored at the end", 30, 10, 10, 2, 19, 0, 0, 1.0, 1, true, 19, 0xFFFFFFFFu, 1},
      {"ping-pong back at the start", 30, 10, 10, 2, 19, 0, 0, 1.0, 11, true, 10, 0, 0},
      {"ping-pong at 0, step 0.75", 30, 0, 10, 2, 1, 0, 1, 0.75, 2, true, 0, 0x7FFFFFFFu, 0},
      {"ping-pong ending exactly on 0", 30, 0, 10, 2, 5, 0, 1, 1.0, 5, true, -1, 0xFFFFFFFFu, 0},
      {"ping-pong reflected twice", 40, 10, 10, 2, 19, 0, 0, 15.0, 1, true, 14, 0, 0},
      {"ping-pong folded many times", 400, 10, 3, 2, 12, 0, 0, 100.0, 1, true, 10, 0, 0},
      {"ping-pong folded, then backward", 400, 10, 3, 2, 12, 0, 0, 103.0, 1, true, 12, 0xFFFFFFFFu,
       1},
      {"loop type 3 stops at its end", 50, 10, 20, 3, 29, 0, 0, 1.0, 1, false, 0, 0, 0},
      {"run of 1 frame at the end", 10, 0, 10, 0, 9, 0, 0, 1.0, 1, false, 0, 0, 0},
      {"run of 1 frame at a loop end", 10, 2, 8, 1, 9, 5, 0, 1.0, 1, true, 2, 5, 0},
      {"start beyond the sample waits", 10, 0, 10, 0, 12, 0, 0, 1.0, 8, true, 12, 0, 0},
      {"backward below the loop start waits", 30, 10, 10, 2, 5, 0, 1, 1.0, 8, true, 5, 0, 1},
  };
  for (const BoundaryCase& c : cases) {
    TestSample s(c.length, c.loopStart, c.loopLength, c.loopType);
    s.FillRamp(0);
    Voice v = SettledVoice(s.sample, 128, 128);
    SetStep(v, StepOf(c.step));
    SetPosition(v, c.position, c.fraction);
    v.backward = c.backward;
    MixOne(v, c.frames);
    EXPECT_EQ(v.sample != nullptr, c.playing) << c.name;
    EXPECT_EQ(v.position, c.endPosition) << c.name;
    EXPECT_EQ(v.positionFraction, c.endFraction) << c.name;
    EXPECT_EQ(v.backward, c.endBackward) << c.name;
  }
}

// The frames to a boundary count whole 32-unit steps, so a voice can stop up to 31 units
// (of 2^-32 frame) short of the end of its loop. On a loop of one frame at frame 0 the wrap
// from there left the voice where it stood, and the mixer wrapped it for ever: a note of
// 60800 Hz (the step the player gives it) on such a loop got there after 15 frames. Now it
// lands on the loop start; every frame reads frame 0 and its loop copy.
TEST(MixVoices, OneFrameLoopAtZeroReachedJustShortOfItsEnd) {
  TestSample s(8, 0, 1, 1);
  s.FillRamp(100);
  Voice v = SettledVoice(s.sample, 128, 128);
  SetStep(v, 0x144444444u);  // 60800 Hz: 1 + 0x44444444 / 2^32 frames per frame
  // From the note's start the 15th frame ends 4 units short of the loop end; the voice
  // lands on the start, and so every 15 frames.
  std::vector<int32_t> mix = MixOne(v, 48);
  EXPECT_EQ(mix, std::vector<int32_t>(96, 64 * 100));
  EXPECT_NE(v.sample, nullptr);
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(v.positionFraction, 3 * 0x44444444u);
  // Standing 31 units short of the loop end: lands on the start, then mixes.
  SetPosition(v, 0, 0xFFFFFFE1u);
  mix = MixOne(v, 1);
  EXPECT_EQ(mix, std::vector<int32_t>(2, 64 * 100));
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(v.positionFraction, 0x44444444u);
}

TEST(MixVoices, PingPongFramesFollowTheMirroredPositions) {
  TestSample s(30, 10, 10, 2);
  s.FillRamp(0);
  Voice v = SettledVoice(s.sample, 128, 128);
  SetStep(v, StepOf(1.0));
  SetPosition(v, 17, 0);
  std::vector<int32_t> mix = MixOne(v, 16);
  // 17, 18, 19, then 20 - 2^-32 down to 11 - 2^-32 (reading frame 20, the copy of 19),
  // then 10.0 forward.
  const int32_t expected[16] = {17, 18, 19, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 10, 11, 12};
  for (int k = 0; k < 16; k++) {
    // Positions just below an integer add 63/64 of the step to the next frame.
    int32_t value = mix[2 * k];
    EXPECT_EQ(value / 64, expected[k]) << "frame " << k;
  }
  EXPECT_EQ(mix[2 * 3], 64 * 19);       // between 19 and its copy at 20
  EXPECT_EQ(mix[2 * 4], 64 * 18 + 63);  // 19 - 2^-32 between 18 and 19
  EXPECT_EQ(mix[2 * 13], 64 * 10);      // exactly 10.0 again
}

TEST(MixVoices, FrameBeforeTheDataReadsAsZero) {
  // A backward pass ending exactly on a loop start of 0 leaves the position at -1 with the
  // fraction 0xFFFFFFFF; the next frame interpolates between "frame -1" (0) and frame 0.
  TestSample s(30, 0, 10, 2);
  s.FillRamp(1000);
  Voice v = SettledVoice(s.sample, 128, 128);
  SetStep(v, StepOf(1.0));
  SetPosition(v, 5, 0);
  v.backward = 1;
  std::vector<int32_t> mix = MixOne(v, 7);
  EXPECT_EQ(mix[2 * 4], 64 * 1001);
  EXPECT_EQ(mix[2 * 5], (1000LL * 0x7FFFFFFF) >> 25);
  EXPECT_EQ(mix[2 * 6], 64 * 1000 + 63);  // 2^-32 past frame 0
}

// One frame: the interpolated value with 6 fraction bits, times the side volume, rounded.
struct FrameCase {
  int16_t s0, s1;
  uint32_t fraction;
  int32_t volume;
  int32_t added;
};

TEST(MixVoices, OneFrameInterpolationAndRounding) {
  const FrameCase cases[] = {
      {1000, 2000, 0x80000000u, 16256, 12192000},  // full volume, halfway
      {-1000, -3000, 0x40000000u, 3, -2250},       // negative: floor(Q/64) + 1, then >> 1
      {-1, -1, 0, 1, 0},
      {-1, -1, 0, 2, -1},
      {1, 1, 0, 1, 0},
      {1000, 1000, 0, -28, -14000},                     // a volume ramped just below 0
      {32767, -32768, 0xFFFFFFFFu, 16256, -266338304},  // full scale, just short of s1
      {-32768, 32767, 0xFFFFFFFFu, 16256, 266330049},
      {0, 1, 0x02000000u, 64, 0},  // less than one 64th of a frame step
      {0, 1, 0x04000000u, 128, 1},
  };
  for (const FrameCase& c : cases) {
    TestSample s(2, 0, 2, 0);
    s.frames[0] = c.s0;
    s.frames[1] = c.s1;
    Voice v = SettledVoice(s.sample, c.volume, 0);
    SetStep(v, StepOf(1.0));
    SetPosition(v, 0, c.fraction);
    std::vector<int32_t> mix = MixOne(v, 1);
    EXPECT_EQ(mix[0], c.added) << c.s0 << " " << c.s1 << " " << c.fraction << " " << c.volume;
    EXPECT_EQ(mix[1], 0);
  }
}

TEST(MixVoices, NewNoteRampsToItsTargetsIn128Frames) {
  TestSample s(4000, 0, 4000, 1);
  for (int i = 0; i < 4003; i++) s.frames[i] = 1000;
  Voice v{};
  v.sample = &s.sample;
  v.targetLeft = 100;
  v.targetRight = 50;
  SetStep(v, StepOf(1.0));
  std::vector<int32_t> mix = MixOne(v, 64);
  EXPECT_EQ(v.rampLeft, 100);
  EXPECT_EQ(v.rampRight, 50);
  EXPECT_EQ(v.rampFrames, 64);
  EXPECT_EQ(v.currentLeft, 6400);
  EXPECT_EQ(v.currentRight, 3200);
  // Frame k adds 64000 x (100 k) / 128.
  EXPECT_EQ(mix[0], 0);
  EXPECT_EQ(mix[2 * 10], 64000LL * 1000 / 128);
  EXPECT_EQ(mix[2 * 10 + 1], 64000LL * 500 / 128);

  mix = MixOne(v, 64);
  EXPECT_EQ(v.rampFrames, 0);
  EXPECT_EQ(v.rampLeft, 0);
  EXPECT_EQ(v.currentLeft, 12800);
  EXPECT_EQ(v.currentRight, 6400);

  // A target change in the middle of a ramp starts a fresh one from the volumes reached.
  v.targetLeft = 20;
  mix = MixOne(v, 64);
  EXPECT_EQ(v.rampFrames, 64);
  v.targetLeft = 90;
  v.targetRight = 10;
  mix = MixOne(v, 1);
  // From 12800 - 64 x 80 = 7680: (11520 - 7680) >> 7 = 30; (1280 - 6400) >> 7 = -40.
  EXPECT_EQ(v.rampLeft, 30);
  EXPECT_EQ(v.rampRight, -40);
  EXPECT_EQ(v.rampFrames, 127);
  mix = MixOne(v, 200);
  EXPECT_EQ(v.currentLeft, 7680 + 128 * 30);
  EXPECT_EQ(v.currentRight, 6400 - 128 * 40);
}

struct RampEndCase {
  int32_t current, target;
  int32_t increment, end;
};

TEST(MixVoices, RampIncrementsRoundDown) {
  const RampEndCase cases[] = {
      {12800, 99, -1, 12672},                           // 100 -> 99
      {0, 127, 127, 16256},    {100, 0, -1, -28},       // just below 0 after ramping out
      {16256, 0, -127, 0},     {12750, 100, 0, 12750},  // settled: nothing to ramp
      {12801, 100, -1, 12673},                          // just above the target ramps down
  };
  for (const RampEndCase& c : cases) {
    TestSample s(4000, 0, 4000, 1);
    Voice v{};
    v.sample = &s.sample;
    v.currentRight = c.current;
    v.targetRight = c.target;
    SetStep(v, StepOf(1.0));
    MixOne(v, 1);
    EXPECT_EQ(v.rampRight, c.increment) << c.current << " -> " << c.target;
    EXPECT_EQ(v.rampFrames, c.increment != 0 ? 127 : 0);
    MixOne(v, 300);
    EXPECT_EQ(v.currentRight, c.end) << c.current << " -> " << c.target;
    EXPECT_EQ(v.rampRight, 0);
    EXPECT_EQ(v.rampFrames, 0);
  }
}

TEST(MixVoices, ZeroStepBecomesThatOfA40HzNote) {
  TestSample s(100, 0, 100, 1);
  Voice v = SettledVoice(s.sample, 128, 128);
  SetStep(v, 0);
  MixOne(v, 10);
  EXPECT_EQ(v.stepFraction, 3579136u);
  EXPECT_EQ(v.stepInteger, 0u);
  EXPECT_EQ(v.position, 0);
  EXPECT_EQ(v.positionFraction, 10u * 3579136u);
  // A step of less than 32 units is replaced the same way.
  SetStep(v, 31);
  MixOne(v, 1);
  EXPECT_EQ(v.stepFraction, 3579136u);
}

TEST(MixVoices, VoicesOfOneChannelAddUnclipped) {
  TestSample s(4000, 0, 4000, 1);
  for (int i = 0; i < 4003; i++) s.frames[i] = 32767;
  TestSong t(1);
  t.voices[0] = SettledVoice(s.sample, 16256, 16256);
  t.voices[1] = SettledVoice(s.sample, 16256, 0);
  SetStep(t.voices[0], StepOf(1.0));
  SetStep(t.voices[1], StepOf(1.0));
  std::vector<int32_t> mix(8, 5);
  MixVoices(t.song, mix.data(), 4);
  const int32_t one = static_cast<int32_t>((64LL * 32767 * 16256 / 64) >> 1);
  EXPECT_EQ(mix[0], 5 + 2 * one);
  EXPECT_EQ(mix[1], 5 + one);
  EXPECT_EQ(mix[6], 5 + 2 * one);
}

TEST(MixVoices, SumsWrapAt32Bits) {
  TestSample s(100, 0, 100, 1);
  for (int i = 0; i < 103; i++) s.frames[i] = 1000;
  Voice v = SettledVoice(s.sample, 128, 0);
  SetStep(v, StepOf(1.0));
  TestSong t(1);
  t.voices[0] = v;
  std::vector<int32_t> mix(32, INT32_MAX);
  MixVoices(t.song, mix.data(), 16);
  EXPECT_EQ(mix[0], INT32_MIN + 64000 - 1);
  EXPECT_EQ(mix[1], INT32_MAX);
}

TEST(MixVoices, SilentVoiceStillAdvancesAndStops) {
  TestSample s(1000, 0, 1000, 0);
  s.FillRamp(0);
  Voice v = SettledVoice(s.sample, 0, 0);
  SetStep(v, StepOf(1.5));
  std::vector<int32_t> mix = MixOne(v, 300);
  EXPECT_EQ(mix, std::vector<int32_t>(600, 0));
  EXPECT_EQ(v.position, 450);
  mix = MixOne(v, 500);
  EXPECT_EQ(v.sample, nullptr);
}

// ---------------------------------------------------------------------------------------
// A plain mixer, one frame at a time, written straight from the rules: the optimised loops
// must give the same sums and the same voice states.

int32_t ReferenceFrame(const Sample& s, int64_t i) {
  return (i >= 0 && i <= int64_t{s.length} + 2) ? s.data[i] : 0;
}

void ReferenceMixVoice(Voice& v, int32_t* out, uint32_t frames) {
  uint32_t left = frames;
  while (true) {
    const Sample& s = *v.sample;
    const uint32_t e = s.loopStart + s.loopLength;
    const int64_t p = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(v.position)} << 32) |
                                           v.positionFraction);
    int64_t d;
    if (!v.backward) {
      uint32_t b = e > static_cast<uint32_t>(v.position) ? e : s.length;
      d = static_cast<int64_t>((uint64_t{b} << 32) - static_cast<uint64_t>(p));
    } else {
      d = static_cast<int64_t>(static_cast<uint64_t>(p) - (uint64_t{s.loopStart} << 32));
    }
    if (d < 0) return;
    uint64_t st = (uint64_t{v.stepInteger} << 32) | v.stepFraction;
    uint32_t divisor = static_cast<uint32_t>(st >> 5);
    if (divisor == 0) {
      divisor = 111848;
      v.stepFraction = 3579136;
      st = (uint64_t{v.stepInteger} << 32) | v.stepFraction;
    }
    uint64_t q = static_cast<uint64_t>(d) / 32;
    uint64_t n = (q + divisor - 1) / divisor;
    bool beyond = false;
    if (n != 0) {
      uint32_t chosen = n < left ? static_cast<uint32_t>(n) : left;
      beyond = n > left;
      uint32_t key =
          static_cast<uint32_t>(v.targetLeft) << 16 | static_cast<uint32_t>(v.targetRight);
      if (v.rampFrames == 0 || key != v.rampKey) {
        v.rampKey = key;
        v.rampRight = ((v.targetRight << 7) - v.currentRight) >> 7;
        v.rampLeft = ((v.targetLeft << 7) - v.currentLeft) >> 7;
        v.rampFrames = (v.rampRight != 0 || v.rampLeft != 0) ? 128 : 0;
      }
      uint32_t count = chosen;
      if (v.rampFrames != 0 && count > v.rampFrames) count = v.rampFrames;
      uint64_t pos = static_cast<uint64_t>(p);
      for (uint32_t k = 0; k < count; k++) {
        int32_t i = static_cast<int32_t>(pos >> 32);
        uint32_t frac = static_cast<uint32_t>(pos);
        int64_t s0 = ReferenceFrame(s, i), s1 = ReferenceFrame(s, int64_t{i} + 1);
        int64_t val = 64 * s0 + (((s1 - s0) * (frac / 2)) >> 25);
        for (int side = 0; side < 2; side++) {
          int64_t qq = val * (side == 0 ? v.currentLeft : v.currentRight);
          int64_t f = (qq >> 6) + (qq < 0 ? 1 : 0);
          // 32-bit sums, wrapping
          out[2 * k + side] = static_cast<int32_t>(static_cast<uint32_t>(out[2 * k + side]) +
                                                   static_cast<uint32_t>(f >> 1));
        }
        v.currentRight += v.rampRight;
        v.currentLeft += v.rampLeft;
        if (v.backward)
          pos -= st;
        else
          pos += st;
      }
      v.position = static_cast<int32_t>(pos >> 32);
      v.positionFraction = static_cast<uint32_t>(pos);
      out += 2 * count;
      left -= count;
      if (v.rampFrames != 0) {
        v.rampFrames = static_cast<uint16_t>(v.rampFrames - count);
        if (v.rampFrames == 0) v.rampRight = v.rampLeft = 0;
        if (count < chosen) continue;
      }
    }
    if (beyond) return;
    if (s.loopType == 1) {
      int64_t pp = v.position;
      if (pp > e) {
        pp = s.loopStart + (pp - e) % s.loopLength;
      } else {
        pp = std::max<int64_t>(pp - s.loopLength, 0);
        // A wrap that leaves the voice where it stood, having mixed nothing, would repeat
        // for ever: the voice lands on the loop start.
        if (n == 0 && pp == v.position) v.positionFraction = 0;
      }
      v.position = static_cast<int32_t>(pp);
    } else if (s.loopType == 2) {
      int64_t pp = v.position;
      const int64_t ls = s.loopStart, ll = s.loopLength;
      for (;;) {
        v.positionFraction = ~v.positionFraction;
        if (!v.backward) {
          pp = 2 * (ls + ll) - 1 - pp;
          v.backward = 1;
          if (pp < ls) continue;
        } else {
          pp = 2 * ls - 1 - pp;
          v.backward = 0;
          if (pp - ls >= ll) continue;
        }
        break;
      }
      v.position = static_cast<int32_t>(pp);
    } else {
      v.sample = nullptr;
      v.position = 0;
      v.positionFraction = 0;
      return;
    }
    if (left == 0) return;
  }
}

bool SameVoice(const Voice& a, const Voice& b) {
  return a.volume == b.volume && a.panning == b.panning && a.startOffset == b.startOffset &&
         a.targetRight == b.targetRight && a.targetLeft == b.targetLeft &&
         a.position == b.position && a.stepFraction == b.stepFraction &&
         a.stepInteger == b.stepInteger && a.rampKey == b.rampKey && a.rampRight == b.rampRight &&
         a.rampLeft == b.rampLeft && a.sample == b.sample &&
         a.positionFraction == b.positionFraction && a.currentRight == b.currentRight &&
         a.currentLeft == b.currentLeft && a.rampFrames == b.rampFrames && a.backward == b.backward;
}

TEST(MixVoices, MatchesThePlainMixerOnRandomVoices) {
  std::mt19937_64 rng(20261213);
  auto below = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
  for (int trial = 0; trial < 3000; trial++) {
    // A sample with random data, length and loop, as the loader leaves it.
    uint32_t length = static_cast<uint32_t>(below(4) == 0 ? below(4) : 1 + below(3000));
    uint8_t loopType = static_cast<uint8_t>(below(4));
    uint32_t loopStart = 0, loopLength = length;
    if (loopType != 0 && length > 0) {
      loopStart =
          static_cast<uint32_t>(below(below(3) == 0 ? std::min<uint32_t>(length, 40) : length));
      loopLength = 1 + static_cast<uint32_t>(below(below(3) == 0 ? 4 : length - loopStart));
      loopLength = std::min(loopLength, length - loopStart);
    } else {
      loopType = 0;
    }
    TestSample s(length, loopStart, loopLength, loopType);
    for (uint32_t i = 0; i < length; i++) {
      s.frames[i] = static_cast<int16_t>(below(5) == 0 ? (below(2) ? 32767 : -32768) : rng());
    }
    uint32_t e = loopStart + loopLength;
    if (loopType == 1) s.frames[e] = s.frames[loopStart];
    if (loopType == 2) s.frames[e] = s.frames[e - 1];

    TestSong t(2);
    for (Voice& v : t.voices) {
      if (below(4) == 0) continue;  // idle
      v.sample = &s.sample;
      v.position = static_cast<int32_t>(below(8) == 0 ? below(length + 20) : below(length + 1));
      if (below(30) == 0) v.position = -static_cast<int32_t>(below(3));
      v.positionFraction = static_cast<uint32_t>(rng());
      v.backward = loopType == 2 && below(2) == 0;
      if (v.backward && v.position < static_cast<int32_t>(loopStart)) v.position = loopStart;
      switch (below(7)) {
        case 0: SetStep(v, below(64)); break;                  // crawling or zero
        case 1: SetStep(v, below(uint64_t{40} << 32)); break;  // up to 40 frames
        case 2: SetStep(v, uint64_t{32 * (1 + below(2))} << 32 | below(32)); break;
        case 3: SetStep(v, (uint64_t{2} << 32) - below(uint64_t{1} << 29)); break;  // near 2
        default: SetStep(v, below(uint64_t{4} << 32)); break;
      }
      v.targetLeft = static_cast<int32_t>(below(128));
      v.targetRight = static_cast<int32_t>(below(128));
      v.currentLeft = static_cast<int32_t>(below(16384)) - 127;
      v.currentRight = below(3) == 0 ? 0 : static_cast<int32_t>(below(16384)) - 127;
      if (below(3) == 0) {  // settled at its targets
        v.currentLeft = v.targetLeft * 128 - static_cast<int32_t>(below(128));
        v.currentRight = v.targetRight * 128 - static_cast<int32_t>(below(128));
        if (below(2) == 0) v.targetLeft = v.targetRight = v.currentLeft = v.currentRight = 0;
      } else if (below(2) == 0) {  // in the middle of a ramp
        v.rampKey =
            static_cast<uint32_t>(v.targetLeft) << 16 | static_cast<uint32_t>(v.targetRight);
        v.rampFrames = static_cast<uint16_t>(1 + below(128));
        v.rampLeft = (v.targetLeft * 128 - v.currentLeft) / 128;
        v.rampRight = (v.targetRight * 128 - v.currentRight) / 128;
      }
      if (below(4) == 0) {  // centred: both sides alike
        v.currentRight = v.currentLeft;
        v.targetRight = v.targetLeft;
        v.rampRight = v.rampLeft;
        v.rampKey =
            static_cast<uint32_t>(v.targetLeft) << 16 | static_cast<uint32_t>(v.targetRight);
      }
      if (below(20) == 0) {  // far beyond any volume the channel update sets
        v.currentLeft = static_cast<int32_t>(below(1 << 21)) - (1 << 20);
      }
    }
    std::vector<Voice> expected = t.voices;
    const uint32_t frames = 1024;
    std::vector<int32_t> mix(2 * frames), want(2 * frames);
    for (uint32_t i = 0; i < 2 * frames; i++) mix[i] = want[i] = static_cast<int32_t>(below(1000));
    for (int run = 0; run < 3; run++) {
      uint32_t offset = static_cast<uint32_t>(below(frames));
      uint32_t count = 1 + static_cast<uint32_t>(below(frames - offset));
      MixVoices(t.song, mix.data() + 2 * offset, count);
      for (Voice& v : expected) {
        if (v.sample != nullptr) ReferenceMixVoice(v, want.data() + 2 * offset, count);
      }
      ASSERT_EQ(mix, want) << "trial " << trial << " run " << run;
      for (size_t i = 0; i < expected.size(); i++) {
        ASSERT_TRUE(SameVoice(t.voices[i], expected[i])) << "trial " << trial << " voice " << i;
      }
      // A target change between runs, as the channel update makes them.
      if (below(2) == 0) {
        size_t i = below(expected.size());
        int32_t tl = static_cast<int32_t>(below(128)), tr = static_cast<int32_t>(below(128));
        t.voices[i].targetLeft = expected[i].targetLeft = tl;
        t.voices[i].targetRight = expected[i].targetRight = tr;
      }
    }
  }
}

}  // namespace
