// The start sequence: its order, its arguments and its failure paths, with fake steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_music.h"
#include "platform/sound_output.h"
#include "tests/app/idle_buffer.h"

namespace {

// What the fake steps saw and how they are told to fail; flags starts at 99 so that a 0 read
// afterwards proves the play step was given 0.
struct Record {
  std::vector<std::string> calls;
  int32_t prepareResult = 0;
  bool deviceFails = false;
  bool effectsFail = false;
  bool songFails = false;
  FxSoundBuffer* bufferToOpen = nullptr;
  FxSoundBuffer* openedBuffer = nullptr;
  void* window = nullptr;
  FxSoundBuffer* effectsBuffer = nullptr;
  const void* song = nullptr;
  uintptr_t module = 0;
  uint32_t flags = 99;
  SoundBuffer* songBuffer = nullptr;
};
// The steps are plain function pointers with no context argument, so the fakes reach the current
// test's Record through this global, which SetUp sets and TearDown clears.
Record* record = nullptr;

int32_t FakePrepare() {
  record->calls.push_back("prepare");
  return record->prepareResult;
}
int32_t FakeOpen(void* window) {
  record->calls.push_back("open");
  record->window = window;
  if (record->deviceFails) return -1;
  // openedBuffer is written only when the open step succeeds; StartMusic is given its address and
  // reads the buffer from there only after opening, which is how the effects and play steps
  // receive bufferToOpen.
  record->openedBuffer = record->bufferToOpen;
  return 0;
}
int32_t FakeEffects(FxSoundBuffer* buffer) {
  record->calls.push_back("effects");
  record->effectsBuffer = buffer;
  return record->effectsFail ? -1 : 0;
}
int32_t FakePlay(const void* song, uintptr_t module, uint32_t flags, SoundBuffer* buffer) {
  record->calls.push_back("play");
  record->song = song;
  record->module = module;
  record->flags = flags;
  record->songBuffer = buffer;
  // Success here returns 1, not 0, and the tests still expect StartMusic to return 0, so the play
  // result does not decide the outcome.
  return record->songFails ? -1 : 1;
}

class StartMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record = &r;
    r.bufferToOpen = &buffer;
  }
  void TearDown() override { record = nullptr; }
  int32_t Start() {
    // 158 is the resource id; the first test shows it reaching the play step as the song pointer's
    // value, with the address of resources as the module.
    const StartSteps steps{FakePrepare,     FakeOpen,   FakeEffects, FakePlay,
                           &r.openedBuffer, &resources, 158};
    return StartMusic(&window, steps);
  }
  Record r;
  int window = 0;
  int resources = 0;
  IdleBuffer buffer;
};

TEST_F(StartMusicTest, PreparesOpensSetsEffectsAndPlaysResource158InThisOrder) {
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"prepare", "open", "effects", "play"}));
  EXPECT_EQ(r.window, &window);
  EXPECT_EQ(r.effectsBuffer, r.bufferToOpen);  // the buffer the device step made
  EXPECT_EQ(reinterpret_cast<uintptr_t>(r.song), 158u);
  EXPECT_EQ(r.module, reinterpret_cast<uintptr_t>(&resources));
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.songBuffer, static_cast<SoundBuffer*>(r.bufferToOpen));
}

TEST_F(StartMusicTest, NoDeviceStopsAfterTheDeviceStep) {
  r.deviceFails = true;
  EXPECT_EQ(Start(), START_NO_DEVICE);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"prepare", "open"}));
}

// A module that could not be completed would play with its synthesized instruments silent.
TEST_F(StartMusicTest, FailedPreparationStopsBeforeTheDevice) {
  r.prepareResult = -2;
  int32_t prepared = 0;
  const StartSteps steps{FakePrepare,     FakeOpen,   FakeEffects, FakePlay,
                         &r.openedBuffer, &resources, 158};
  // The optional third argument receives the prepare step's own result, -2 here, besides the
  // START_NO_MODULE outcome.
  EXPECT_EQ(StartMusic(&window, steps, &prepared), START_NO_MODULE);
  EXPECT_EQ(prepared, -2);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"prepare"}));
}

TEST_F(StartMusicTest, FailingEffectsOrSongStillCountAsStarted) {
  struct Case {
    bool effectsFail, songFails;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    // r lives for the whole test, so its call list is cleared before each case.
    r.calls.clear();
    r.effectsFail = c.effectsFail;
    r.songFails = c.songFails;
    EXPECT_EQ(Start(), 0) << c.effectsFail << c.songFails;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"prepare", "open", "effects", "play"}));
  }
}

}  // namespace
