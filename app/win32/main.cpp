// execmusic for Windows: plays the song embedded in the program. The window is the modeless
// dialog IDD_MAIN; its initialisation completes the song's synthesized samples in the
// module resource, opens DirectSound with its effects and starts the player. The main loop
// fades out from order position 24 and ends at 28, or when the button is pressed.
#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <vector>

#include "app/win32/sound_device.h"
#include "platform/resources.h"
#include "platform/win32/direct_sound_buffer.h"
#include "player/control.h"
#include "resources/song_resources.h"
#include "synth/prepare.h"

namespace {

constexpr int IDD_MAIN = 103;
constexpr WORD IDC_STOP = 1008;
constexpr uint32_t FADE_FIRST_ORDER = 24;
constexpr uint32_t END_ORDER = 28;
// The loop looks at the position at least this often, also when no message arrives, so the
// fade advances and the end is seen on an idle screen.
constexpr DWORD LOOP_WAIT_MS = 20;

int32_t runFlag = 1;  // main thread only
HINSTANCE instance = nullptr;
bool startFailed = false;
DirectSoundBuffer* playerBuffer = nullptr;

// Completes the module resource in place: a working copy is rendered into and copied back.
void PrepareModule() {
  ResourceBytes module = LocateResource(nullptr, IDR_SONG, RESOURCE_TYPE_RCDATA);
  if (module.data == nullptr || !MakeResourceWritable(module)) return;
  std::vector<uint8_t> copy(module.data, module.data + module.size);
  RenderPatchTable(copy.data(), module.size, songPatchTable);
  std::memcpy(module.data, copy.data(), module.size);
}

int32_t StartMusic(HWND window) {
  PrepareModule();
  if (OpenSoundDevice(window) < 0) return -1;
  SetupEffects(soundBuffer);  // without effects the music plays all the same
  playerBuffer = new DirectSoundBuffer(soundBuffer);
  PlaySong(reinterpret_cast<const void*>(uintptr_t{IDR_SONG}), reinterpret_cast<uintptr_t>(instance),
           SONG_FROM_RESOURCE, playerBuffer);
  return 0;
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      if (StartMusic(window) < 0) {
        startFailed = true;
        EndDialog(window, 0);
      } else {
        ShowWindow(window, SW_SHOW);
      }
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != IDC_STOP) return FALSE;
      runFlag = 0;
      return TRUE;
    case WM_DESTROY:
      return TRUE;
    default:
      return FALSE;
  }
}

// One pass's position check: the fade from order 24 and the end at order 28.
void FollowPosition() {
  const uint32_t rowOrder = GetRowOrder();
  const uint32_t order = rowOrder >> 16;
  const uint32_t row = rowOrder & 0xFFFF;
  if (order >= FADE_FIRST_ORDER) {
    double v = order == END_ORDER
                   ? 0.0
                   : ((static_cast<double>(END_ORDER) - order) * 64 - row) * 0.09765625;
    SetVolume(static_cast<uint32_t>(static_cast<int32_t>(v)));
  }
  if (order == END_ORDER) runFlag = 0;
}

void RunMainLoop(HWND window) {
  while (runFlag == 1) {
    FollowPosition();
    if (runFlag != 1) break;
    // Waits for a message, or LOOP_WAIT_MS, then handles one message if there is one. A
    // quit message is dropped: only the button and the end of the song end the loop.
    MsgWaitForMultipleObjectsEx(0, nullptr, LOOP_WAIT_MS, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT &&
        !IsDialogMessageA(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE thisInstance, HINSTANCE, LPSTR, int) {
  instance = thisInstance;
  // The render thread sleeps 5 ms between polls; ask for a timer that can wake it so soon.
  timeBeginPeriod(1);
  HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), GetDesktopWindow(),
                                   MainDialogProc, 0);
  if (window == nullptr || startFailed) {
    MessageBoxA(nullptr,
                window == nullptr ? "The program's window could not be created."
                                  : "No sound device could be opened, so the song cannot play.",
                "execmusic", MB_OK | MB_ICONERROR);
    return 1;
  }
  RunMainLoop(window);
  PlaySong(nullptr, 0, 0, nullptr);
  EndDialog(window, 0);
  return 0;
}
