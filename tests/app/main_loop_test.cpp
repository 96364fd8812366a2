// The main loop: the fade-out table, the end at order position 28, the button and the
// stop signal, with a scripted player.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "app/main_loop.h"

namespace {

constexpr uint32_t Position(uint32_t order, uint32_t row) { return order << 16 | row; }

TEST(FadeForPosition, FollowsTheFadeTable) {
  struct Case {
    uint32_t order, row;
    bool setVolume;
    uint32_t index;
    bool end;
  };
  const Case cases[] = {
      {0, 0, false, 0, false},
      {23, 0, false, 0, false},
      {23, 63, false, 0, false},
      {24, 0, true, 25, false},
      {24, 32, true, 21, false},
      {24, 63, true, 18, false},
      {25, 0, true, 18, false},
      {25, 32, true, 15, false},
      {25, 63, true, 12, false},
      {26, 0, true, 12, false},
      {26, 32, true, 9, false},
      {26, 63, true, 6, false},
      {27, 0, true, 6, false},
      {27, 32, true, 3, false},
      {27, 63, true, 0, false},
      {28, 0, true, 0, true},
      {28, 40, true, 0, true},
      {28, 65535, true, 0, true},
      // Beyond 64 rows and past order 28 the formula runs negative: full volume as SetVolume
      // reads it (any index above 25).
      {29, 0, true, static_cast<uint32_t>(-6), false},
      {27, 100, true, static_cast<uint32_t>(-3), false},
  };
  for (const Case& c : cases) {
    const FadeStep step = FadeForPosition(Position(c.order, c.row));
    EXPECT_EQ(step.setVolume, c.setVolume) << c.order << "/" << c.row;
    if (c.setVolume) {
      EXPECT_EQ(step.volumeIndex, c.index) << c.order << "/" << c.row;
    }
    EXPECT_EQ(step.end, c.end) << c.order << "/" << c.row;
  }
}

TEST(FadeForPosition, FallsByOneStepAtMostPerRowAndVisitsEveryStep) {
  uint32_t previous = 25;
  std::vector<bool> seen(26, false);
  for (uint32_t order = 24; order < 28; ++order)
    for (uint32_t row = 0; row < 64; ++row) {
      const FadeStep step = FadeForPosition(Position(order, row));
      ASSERT_LE(step.volumeIndex, previous);
      ASSERT_LE(previous - step.volumeIndex, 1u);
      seen[step.volumeIndex] = true;
      previous = step.volumeIndex;
    }
  for (uint32_t i = 0; i < 26; ++i) EXPECT_TRUE(seen[i]) << i;
}

// A scripted player: each GetRowOrder returns the next position of the script.
struct Script {
  std::vector<uint32_t> positions;
  size_t next = 0;
  std::vector<uint32_t> volumes;
  std::vector<const void*> songs;  // every PlaySong call's song
  int waits = 0;
  std::vector<double> waited;  // each wait's longest time
  double longestWait = MAIN_LOOP_WAIT_SECONDS;
  int clearRunFlagAtWait = -1;  // the wait that plays the button
  int signalAtWait = -1;        // the wait during which SIGINT arrives
  size_t readsAtStop = 0;
};
Script* script = nullptr;

uint32_t FakeGetRowOrder() {
  Script& s = *script;
  const uint32_t r = s.positions[s.next < s.positions.size() ? s.next : s.positions.size() - 1];
  ++s.next;
  return r;
}
void FakeSetVolume(uint32_t index) { script->volumes.push_back(index); }
int32_t FakePlaySong(const void* song, uintptr_t, uint32_t, SoundBuffer*) {
  script->songs.push_back(song);
  script->readsAtStop = script->next;
  return -1;
}
void FakeWait(void*, double seconds) {
  Script& s = *script;
  EXPECT_LE(seconds, s.longestWait);
  s.waited.push_back(seconds);
  if (s.waits == s.clearRunFlagAtWait) runFlag = 0;
  if (s.waits == s.signalAtWait) stopSignal.store(1);
  ++s.waits;
}

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script = &s;
    runFlag = 1;
    stopSignal.store(0);
  }
  void TearDown() override {
    script = nullptr;
    runFlag = 1;
    stopSignal.store(0);
  }
  int32_t Run(double idleWaitSeconds = 0) {
    MainLoop loop{{FakeGetRowOrder, FakeSetVolume, FakePlaySong},
                  FakeWait,
                  nullptr,
                  nullptr,
                  idleWaitSeconds};
    return RunMainLoop(loop);
  }
  Script s;
};

TEST_F(MainLoopTest, FadesFromOrder24AndEndsAtOrder28WithoutInput) {
  s.positions = {Position(3, 5),   Position(23, 63), Position(24, 0), Position(24, 32),
                 Position(26, 63), Position(27, 63), Position(28, 0), Position(28, 1)};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(s.volumes, (std::vector<uint32_t>{25, 21, 6, 0, 0}));
  EXPECT_EQ(s.waits, 6);  // one per pass before the one that saw order 28
  EXPECT_EQ(s.next, 7u);  // the position is read once per pass
  ASSERT_EQ(s.songs.size(), 1u);
  EXPECT_EQ(s.songs[0], nullptr);  // stops: PlaySong with no song
  EXPECT_EQ(runFlag, 0);
}

// A loop with nothing to show waits long while the fade is more than an order position
// away, and follows the position closely again from order 23 on, whatever comes after.
TEST_F(MainLoopTest, IdleWaitsOnlyBeforeOrder23) {
  s.positions = {Position(0, 0),  Position(22, 63), Position(23, 0),
                 Position(24, 5), Position(3, 0),   Position(28, 0)};
  s.longestWait = MAIN_LOOP_IDLE_WAIT_SECONDS;
  EXPECT_EQ(Run(MAIN_LOOP_IDLE_WAIT_SECONDS), 0);
  const double idle = MAIN_LOOP_IDLE_WAIT_SECONDS, close = MAIN_LOOP_WAIT_SECONDS;
  EXPECT_EQ(s.waited, (std::vector<double>{idle, idle, close, close, idle}));
  EXPECT_EQ(s.volumes, (std::vector<uint32_t>{24, 0}));
}

TEST_F(MainLoopTest, ButtonEndsTheLoopAtItsNextTestWhateverThePosition) {
  s.positions = {Position(5, 0)};
  s.clearRunFlagAtWait = 2;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(s.waits, 3);
  EXPECT_EQ(s.next, 3u);  // no pass after the button
  EXPECT_TRUE(s.volumes.empty());
  EXPECT_EQ(s.songs, (std::vector<const void*>{nullptr}));
}

TEST_F(MainLoopTest, ButtonDuringTheFadeKeepsTheLastVolume) {
  s.positions = {Position(25, 10), Position(25, 11)};
  s.clearRunFlagAtWait = 1;
  Run();
  EXPECT_EQ(s.volumes, (std::vector<uint32_t>{17, 17}));
  EXPECT_EQ(s.songs, (std::vector<const void*>{nullptr}));
}

TEST_F(MainLoopTest, StopSignalActsLikeTheButton) {
  s.positions = {Position(0, 1)};
  s.signalAtWait = 4;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(s.waits, 5);
  EXPECT_EQ(s.readsAtStop, 5u);
  EXPECT_EQ(s.songs, (std::vector<const void*>{nullptr}));
  EXPECT_EQ(runFlag, 0);
}

// The timer's check, which runs while a modal loop of the window system holds the thread:
// the fade goes on, the end stops playback at once and clears runFlag, and after that the
// timer does nothing.
TEST_F(MainLoopTest, TimerFadesAndEndsWhileNoPassRuns) {
  s.positions = {Position(23, 63), Position(24, 0), Position(26, 0), Position(28, 0),
                 Position(0, 0)};
  const LoopPlayer player{FakeGetRowOrder, FakeSetVolume, FakePlaySong};
  for (int tick = 0; tick < 6; ++tick) FollowPositionOnTimer(player);
  EXPECT_EQ(s.volumes, (std::vector<uint32_t>{25, 12, 0}));
  EXPECT_EQ(s.songs, (std::vector<const void*>{nullptr}));
  EXPECT_EQ(s.next, 4u);  // nothing read after the end
  EXPECT_EQ(runFlag, 0);
  // The loop, when it runs again, ends at once.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(s.waits, 0);
}

#ifndef _WIN32
TEST_F(MainLoopTest, StopSignalHandlerSetsTheWord) {
  InstallStopSignals();
  raise(SIGTERM);
  EXPECT_EQ(stopSignal.load(), 1);
  stopSignal.store(0);
  raise(SIGINT);
  EXPECT_EQ(stopSignal.load(), 1);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}
#endif

}  // namespace
