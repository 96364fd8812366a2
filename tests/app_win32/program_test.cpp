// The Windows program's window and message loop around the program's shared logic, with
// fake start steps and a scripted player: the fade table and the end at order 28, the fade
// going on while a modal loop of the window system holds the thread, and the failed starts
// (the window never shown, one message box, exit code 1).
#include "app/win32/program.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/dialog_template.h"
#include "app/prepare_module.h"
#include "platform/sound_output.h"
#include "tests/app/idle_buffer.h"

namespace {

constexpr uint32_t Position(uint32_t order, uint32_t row) { return order << 16 | row; }

struct Volume {
  uint32_t position;  // the position read just before
  uint32_t index;
  bool inModalLoop;
};

// What the fakes saw.
struct World {
  std::vector<std::string> steps;
  int32_t prepareResult = PREPARE_OK;
  bool deviceFails = false;
  bool enterModalLoop = false;
  bool hurry = false;
  HWND window = nullptr;
  IdleBuffer buffer;
  FxSoundBuffer* opened = nullptr;
  uint32_t position = Position(23, 60);
  uint32_t rowsPerRead = 1;
  uint32_t lastRead = 0;
  std::vector<Volume> volumes;
  std::vector<bool> stopsInModalLoop;  // each PlaySong with no song: inside the modal loop?
  bool inModalLoop = false;
  DWORD modalStarted = 0;
  std::vector<std::string> messages;
  bool windowVisibleAtMessage = true;
};
World* world = nullptr;

// The modal loop: a message box run from a message the program's loop dispatches, as
// DispatchMessage runs the window system's own loop for a title bar held. It is closed
// once the program's end was seen, or after 10 s.
void CALLBACK CloseModalLoopWhenDone(HWND, UINT, UINT_PTR id, DWORD) {
  if (runFlag == 1 && GetTickCount() - world->modalStarted < 10000) return;
  KillTimer(nullptr, id);
  if (HWND box = FindWindowA(nullptr, "modal loop test")) PostMessageA(box, WM_COMMAND, IDOK, 0);
}
void CALLBACK EnterModalLoop(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  world->inModalLoop = true;
  world->modalStarted = GetTickCount();
  SetTimer(nullptr, 0, 20, CloseModalLoopWhenDone);
  MessageBoxA(nullptr, "a modal loop", "modal loop test", MB_OK);
  world->inModalLoop = false;
}

int32_t FakePrepare() {
  world->steps.push_back("prepare");
  return world->prepareResult;
}
int32_t FakeOpen(void* window) {
  world->steps.push_back("open");
  world->window = static_cast<HWND>(window);
  if (world->deviceFails) return -1;
  world->opened = &world->buffer;
  return 0;
}
int32_t FakeEffects(FxSoundBuffer*) {
  world->steps.push_back("effects");
  return 0;
}
int32_t FakePlaySong(const void* song, uintptr_t, uint32_t, SoundBuffer*) {
  if (song == nullptr) {
    world->stopsInModalLoop.push_back(world->inModalLoop);
    return -1;
  }
  world->steps.push_back("play");
  if (world->enterModalLoop) SetTimer(nullptr, 0, 50, EnterModalLoop);
  return 1;
}
uint32_t FakeGetRowOrder() {
  World& w = *world;
  w.lastRead = w.position;
  uint32_t order = w.position >> 16, row = (w.position & 0xFFFF) + w.rowsPerRead;
  if (row >= 64) order += 1, row -= 64;
  if (order <= 28) w.position = Position(order, row);
  // Keeps the loop from waiting, so the script runs as fast as the loop can read it (timer
  // messages come only when nothing else is queued, so not in the test of the timer).
  if (w.hurry && w.window != nullptr) PostMessageA(w.window, WM_NULL, 0, 0);
  return w.lastRead;
}
void FakeSetVolume(uint32_t index) {
  world->volumes.push_back({world->lastRead, index, world->inModalLoop});
}
// Whether any window of this thread is visible.
bool AnyWindowVisible() {
  BOOL visible = FALSE;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        if (IsWindowVisible(window)) *reinterpret_cast<BOOL*>(found) = TRUE;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&visible));
  return visible != FALSE;
}
int WINAPI FakeMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
  world->messages.push_back(text);
  world->windowVisibleAtMessage = AnyWindowVisible();
  return IDOK;
}

class WindowsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world = &w;
    ASSERT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), MAKEINTRESOURCEA(5)), nullptr)
        << "the test holds the program's dialog";
  }
  void TearDown() override { world = nullptr; }
  int Run() {
    const WindowsProgram program{
        {FakePrepare, FakeOpen, FakeEffects, FakePlaySong, &w.opened, GetModuleHandleA(nullptr),
         158},
        {FakeGetRowOrder, FakeSetVolume, FakePlaySong},
        FakeMessageBox,
    };
    return RunWindowsProgram(GetModuleHandleA(nullptr), program);
  }
  World w;
};

TEST_F(WindowsProgramTest, FadesByTheTableAndEndsAtOrder28) {
  w.hurry = true;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(w.steps, (std::vector<std::string>{"prepare", "open", "effects", "play"}));
  EXPECT_TRUE(w.messages.empty());
  std::map<uint32_t, uint32_t> volumeAt;
  for (const Volume& v : w.volumes) volumeAt[v.position] = v.index;
  EXPECT_EQ(volumeAt.count(Position(23, 63)), 0u);
  const std::pair<uint32_t, uint32_t> table[] = {
      {Position(24, 0), 25},  {Position(24, 32), 21}, {Position(24, 63), 18}, {Position(25, 0), 18},
      {Position(25, 32), 15}, {Position(25, 63), 12}, {Position(26, 0), 12},  {Position(26, 32), 9},
      {Position(26, 63), 6},  {Position(27, 0), 6},   {Position(27, 32), 3},  {Position(27, 63), 0},
      {Position(28, 0), 0},
  };
  for (const auto& [position, index] : table) {
    ASSERT_EQ(volumeAt.count(position), 1u) << (position >> 16) << "/" << (position & 0xFFFF);
    EXPECT_EQ(volumeAt[position], index) << (position >> 16) << "/" << (position & 0xFFFF);
  }
  EXPECT_EQ(w.lastRead, Position(28, 0));  // nothing read after the end
  ASSERT_FALSE(w.stopsInModalLoop.empty());
  EXPECT_FALSE(IsWindow(w.window));
}

// While the window system's modal loop holds the thread no pass of the program's loop runs;
// the dialog's timer carries the fade on and ends the song.
TEST_F(WindowsProgramTest, TheFadeGoesOnDuringAModalLoop) {
  w.enterModalLoop = true;
  w.position = Position(23, 0);
  w.rowsPerRead = 4;
  EXPECT_EQ(Run(), 0);
  size_t inModal = 0;
  uint32_t previous = 25;
  for (const Volume& v : w.volumes) {
    EXPECT_LE(v.index, previous);
    previous = v.index;
    inModal += v.inModalLoop;
  }
  std::printf("%zu of %zu volume steps were set during the modal loop\n", inModal,
              w.volumes.size());
  EXPECT_GE(inModal, 30u);  // orders 24 to 28 are 64 reads; a few fall before the modal loop
  ASSERT_FALSE(w.volumes.empty());
  EXPECT_EQ(w.volumes.back().index, 0u);
  EXPECT_TRUE(w.volumes.back().inModalLoop);
  // The end stopped playback inside the modal loop, not only after it.
  ASSERT_FALSE(w.stopsInModalLoop.empty());
  EXPECT_TRUE(w.stopsInModalLoop.front());
}

TEST_F(WindowsProgramTest, FailedStartsShowOneMessageAndNoWindow) {
  struct Case {
    const char* name;
    int32_t prepareResult;
    bool deviceFails;
    std::vector<std::string> steps;
    const char* says;
  };
  const Case cases[] = {
      {"no sound device", PREPARE_OK, true, {"prepare", "open"}, "No sound device could be opened"},
      {"module not writable",
       PREPARE_NOT_WRITABLE,
       false,
       {"prepare"},
       "could not be made writable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w = World();
    w.prepareResult = c.prepareResult;
    w.deviceFails = c.deviceFails;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(w.steps, c.steps);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_NE(w.messages[0].find(c.says), std::string::npos) << w.messages[0];
    EXPECT_FALSE(w.windowVisibleAtMessage);
    EXPECT_TRUE(w.volumes.empty());
  }
}

}  // namespace
