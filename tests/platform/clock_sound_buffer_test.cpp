// The clock-driven sound buffer: cursor rate and wrap, play/stop/position semantics, locking.
#include "platform/clock_sound_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

uint64_t fakeNs = 0;
uint64_t FakeClock() { return fakeNs; }

class ClockSoundBufferTest : public ::testing::Test {
 protected:
  uint32_t Cursor() {
    uint32_t c = 12345;
    EXPECT_EQ(buffer.GetCurrentPosition(&c), SOUND_OK);
    return c;
  }
  void Advance(uint64_t ns) { fakeNs += ns; }
  bool clockSet_ = (fakeNs = 1000000000, true);  // before the buffer takes its epoch; not 0
  ClockSoundBuffer buffer{FakeClock};
};

TEST_F(ClockSoundBufferTest, CursorRunsAt48000FramesPerSecondAndWraps) {
  struct Case {
    uint64_t ns;      // since Play
    uint32_t cursor;  // bytes
  };
  const Case cases[] = {
      {0, 0},
      {20833, 0},                   // 0.99 frame
      {20834, 4},                   // 1.00003 frames
      {1000000, 48 * 4},            // 1 ms
      {21333333, 1023 * 4},         // just before the end of the first segment
      {21333334, 1024 * 4},         // the second segment starts at 4096
      {341333333, 16383 * 4},       // the last frame of the ring
      {341333334, 0},               // 16384 frames: back at the start
      {1000000000, 15232 * 4},      // 48000 frames = 2 × 16384 + 15232
      {60000000000ull, 12800 * 4},  // a minute: 2880000 = 175 × 16384 + 12800
  };
  uint64_t start = fakeNs;
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);
  for (const Case& c : cases) {
    fakeNs = start + c.ns;
    EXPECT_EQ(Cursor(), c.cursor) << c.ns << " ns";
  }
}

TEST_F(ClockSoundBufferTest, StoppedCursorStandsStill) {
  EXPECT_FALSE(buffer.IsPlaying());
  Advance(5000000000ull);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(ClockSoundBufferTest, StopKeepsTheCursorAndPlayGoesOnFromIt) {
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);
  Advance(10000000);  // 480 frames
  ASSERT_EQ(buffer.Stop(), SOUND_OK);
  EXPECT_FALSE(buffer.IsPlaying());
  EXPECT_EQ(Cursor(), 480u * 4);
  Advance(3000000000ull);
  EXPECT_EQ(Cursor(), 480u * 4);
  ASSERT_EQ(buffer.Stop(), SOUND_OK);  // stopping twice changes nothing
  EXPECT_EQ(Cursor(), 480u * 4);
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);
  EXPECT_TRUE(buffer.IsPlaying());
  Advance(5000000);  // 240 more
  EXPECT_EQ(Cursor(), 720u * 4);
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);  // playing again does not restart
  EXPECT_EQ(Cursor(), 720u * 4);
}

TEST_F(ClockSoundBufferTest, SetCurrentPositionWhileStoppedAndWhilePlaying) {
  ASSERT_EQ(buffer.SetCurrentPosition(4096 * 3 + 6), SOUND_OK);  // rounds down to a frame
  EXPECT_EQ(Cursor(), 4096u * 3 + 4);
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);
  Advance(1000000);
  EXPECT_EQ(Cursor(), 4096u * 3 + 4 + 192);
  ASSERT_EQ(buffer.SetCurrentPosition(65532), SOUND_OK);
  EXPECT_TRUE(buffer.IsPlaying());
  EXPECT_EQ(Cursor(), 65532u);
  Advance(41667);  // two frames: wraps
  EXPECT_EQ(Cursor(), 4u);
  ASSERT_EQ(buffer.Stop(), SOUND_OK);
  ASSERT_EQ(buffer.SetCurrentPosition(0), SOUND_OK);
  EXPECT_EQ(Cursor(), 0u);
  EXPECT_FALSE(buffer.IsPlaying());
  EXPECT_LT(buffer.SetCurrentPosition(65536), 0);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(ClockSoundBufferTest, OnlyLoopingPlayIsOffered) {
  EXPECT_LT(buffer.Play(0), 0);
  EXPECT_FALSE(buffer.IsPlaying());
}

TEST_F(ClockSoundBufferTest, LockGivesTheRingAtTheOffsetCutAtTheEnd) {
  void* region = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(buffer.Lock(4096 * 5, 4096, &region, &bytes), SOUND_OK);
  EXPECT_EQ(bytes, 4096u);
  std::memset(region, 0x5A, bytes);
  ASSERT_EQ(buffer.Unlock(region, bytes), SOUND_OK);
  EXPECT_EQ(buffer.Data()[4096 * 5 - 1], 0);
  EXPECT_EQ(buffer.Data()[4096 * 5], 0x5A);
  EXPECT_EQ(buffer.Data()[4096 * 6 - 1], 0x5A);
  EXPECT_EQ(buffer.Data()[4096 * 6], 0);

  ASSERT_EQ(buffer.Lock(65536 - 1000, 4096, &region, &bytes), SOUND_OK);
  EXPECT_EQ(bytes, 1000u);
  EXPECT_EQ(region, buffer.Data() + 65536 - 1000);
  EXPECT_EQ(buffer.Unlock(region, bytes), SOUND_OK);

  EXPECT_LT(buffer.Lock(65536, 4096, &region, &bytes), 0);
  EXPECT_LT(buffer.Lock(0, 0, &region, &bytes), 0);
  EXPECT_LT(buffer.Lock(0, 65537, &region, &bytes), 0);
  EXPECT_LT(buffer.Unlock(&bytes, 4), 0);  // not the ring's memory
  EXPECT_EQ(buffer.Restore(), SOUND_OK);
}

// On the steady clock the cursor stands where the time since Play puts it, however late
// the test thread wakes: each reading is bracketed by clock readings, and the cursor must
// be the frame count of some moment inside the brackets, modulo the ring. Stopped, it stands
// still in real time.
TEST(ClockSoundBufferRealTime, CursorFollowsTheSteadyClock) {
  using Clock = std::chrono::steady_clock;
  constexpr int64_t RING_FRAMES = SOUND_BUFFER_BYTES / 4;
  ClockSoundBuffer buffer;
  const Clock::time_point beforePlay = Clock::now();
  ASSERT_EQ(buffer.Play(SOUND_PLAY_LOOPING), SOUND_OK);
  const Clock::time_point afterPlay = Clock::now();
  auto frames = [](Clock::duration d) { return std::chrono::duration<double>(d).count() * 48000; };
  for (int reading = 0; reading < 5; ++reading) {
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * reading));
    const Clock::time_point before = Clock::now();
    uint32_t cursor = 0;
    ASSERT_EQ(buffer.GetCurrentPosition(&cursor), SOUND_OK);
    const Clock::time_point after = Clock::now();
    ASSERT_EQ(cursor % 4, 0u);
    // Played at least (before - afterPlay) and at most (after - beforePlay): is there a frame
    // count in that range, less one frame either way for rounding, at this cursor?
    const int64_t low = static_cast<int64_t>(frames(before - afterPlay)) - 1;
    const int64_t high = static_cast<int64_t>(frames(after - beforePlay)) + 1;
    const int64_t at = cursor / 4;
    const int64_t candidate = low + ((at - low) % RING_FRAMES + RING_FRAMES) % RING_FRAMES;
    EXPECT_LE(candidate, high) << "cursor frame " << at << ", played between " << low << " and "
                               << high;
  }
  ASSERT_EQ(buffer.Stop(), SOUND_OK);
  uint32_t stopped = 0, later = 0;
  ASSERT_EQ(buffer.GetCurrentPosition(&stopped), SOUND_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(buffer.GetCurrentPosition(&later), SOUND_OK);
  EXPECT_EQ(later, stopped);
}

}  // namespace
