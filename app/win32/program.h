// The Windows program's window and message loop: the modeless dialog IDD_MAIN, its dialog
// procedure and the wait for messages. Everything else (the start sequence with module
// preparation, the sound device, the fade and the end) is the program's shared logic in
// app/, as on every platform; only the window and message calls are Windows'.
#pragma once
#include <windows.h>

#include "app/main_loop.h"
#include "app/start_music.h"

struct WindowsProgram {
  StartSteps steps;  // steps.resources: the module that holds IDD_MAIN and IDR_SONG
  LoopPlayer player;
  int(WINAPI* messageBox)(HWND window, LPCSTR text, LPCSTR caption, UINT type);  // MessageBoxA
};

// The dialog's timer that runs the fade and the end while a modal loop of the window
// system holds the thread (a title bar held, a window menu open).
constexpr UINT_PTR FOLLOW_TIMER_ID = 1;

// Runs the program: creates the window from IDD_MAIN of `instance` (its initialisation runs
// the start sequence and then shows it), runs the main loop until the button or order 28,
// stops playback and ends the window. Returns the exit code: 0, or 1 after one message box
// that says what failed when the window could not be made or the start failed; the window
// is then never shown.
int RunWindowsProgram(HINSTANCE instance, const WindowsProgram& program);
