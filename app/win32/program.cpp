// The Windows program's window and message loop; see program.h.
#include "app/win32/program.h"

#include <cstdio>

#include "app/dialog_template.h"
#include "app/prepare_module.h"
#include "app/sound_device.h"

namespace {

const WindowsProgram* program = nullptr;
int32_t startResult = 0;
int32_t prepareResult = 0;

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      startResult = StartMusic(window, program->steps, &prepareResult);
      if (startResult < 0) {
        EndDialog(window, 0);
      } else {
        SetTimer(window, FOLLOW_TIMER_ID, static_cast<UINT>(MAIN_LOOP_WAIT_SECONDS * 1000),
                 nullptr);
        ShowWindow(window, SW_SHOW);
      }
      return TRUE;
    case WM_TIMER:
      if (wParam != FOLLOW_TIMER_ID) return FALSE;
      FollowPositionOnTimer(program->player);
      return TRUE;
    case WM_COMMAND:
      // Any notification of the button; Escape and a close request arrive as IDCANCEL.
      if (LOWORD(wParam) != IDC_STOP) return FALSE;
      runFlag = 0;
      return TRUE;
    case WM_DESTROY: return TRUE;
    default: return FALSE;
  }
}

// MainLoop::wait: waits for a message for at most `seconds`, then handles one if there is
// one. A quit message is dropped: only the button and the end of the song end the loop.
void WaitForMessages(void* context, double seconds) {
  const HWND window = *static_cast<const HWND*>(context);
  MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(seconds * 1000), QS_ALLINPUT,
                              MWMO_INPUTAVAILABLE);
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) && message.message != WM_QUIT &&
      !IsDialogMessageA(window, &message)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

int RunWindowsProgram(HINSTANCE instance, const WindowsProgram& p) {
  program = &p;
  runFlag = 1;
  startResult = 0;
  HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), GetDesktopWindow(),
                                   MainDialogProc, 0);
  if (window == nullptr || startResult < 0) {
    char text[768];
    if (window == nullptr) {
      std::snprintf(text, sizeof text, "The program's window could not be created.");
    } else {
      std::snprintf(
          text, sizeof text, "%s.%s", StartFailureText(startResult, prepareResult).c_str(),
          startResult == START_NO_MODULE
              ? ""
              : "\n\nConnect or enable a sound output device, then start the program again.");
    }
    p.messageBox(nullptr, text, "execmusic", MB_OK | MB_ICONERROR);
    if (window != nullptr) DestroyWindow(window);
    program = nullptr;
    return 1;
  }
  RunMainLoop(MainLoop{p.player, WaitForMessages, &window, nullptr});
  KillTimer(window, FOLLOW_TIMER_ID);
  EndDialog(window, 0);
  DestroyWindow(window);
  program = nullptr;
  return 0;
}
