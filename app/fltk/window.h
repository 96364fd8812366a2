// The program's window, built with FLTK from the dialog template: the group box, the
// button that ends the program, the three lines of text and the caption, all texts taken
// from the program's resources. Not resizable; the window manager is asked for a title bar
// without a close box or a window menu, and a close request and the Escape key are ignored
// all the same. Everything here runs on the main thread.
#pragma once
#include <cstdint>
#include <string>

struct DialogTemplate;
struct ResourceModule;
struct MainWindow;

// Connects to the display; false when there is none (DISPLAY unset or unreachable).
bool OpenWindowSystem();

// The text of string resource `id`, or "" when there is none.
std::string ResourceText(const ResourceModule* resources, uint32_t id);
// The caption: the template's caption strings joined by CAPTION_SEPARATOR.
std::string DialogCaption(const DialogTemplate& dialog, const ResourceModule* resources);

// Builds the window, not yet shown. Pressing the button IDC_STOP sets *runFlag to 0.
MainWindow* CreateMainWindow(const DialogTemplate& dialog, const ResourceModule* resources,
                             int32_t* runFlag);
// What the sound device is told the program's window is.
void* MainWindowHandle(MainWindow* window);
void ShowMainWindow(MainWindow* window);
// Handles window events for at most `seconds` (MainLoop::wait).
void WaitForWindowEvents(void* context, double seconds);
// Hides the window and releases it.
void EndMainWindow(MainWindow* window);
