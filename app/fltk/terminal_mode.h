// Playing without a display: one status line in the terminal (caption, order and row,
// playing time, level meter), redrawn in place while the main loop runs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The status line for a position (order high 16 bits, row low 16), a playing time in
// milliseconds and levels (mean absolute left sample high 16 bits, right low 16).
std::string StatusLine(const std::string& caption, uint32_t rowOrder, uint32_t playTimeMs,
                       uint32_t levels);

struct TerminalStatus {
  std::string caption;
  std::FILE* out;
  uint32_t (*getPlayTime)();
  uint32_t (*getLevels)();
  uint32_t passes;  // the line is redrawn every TERMINAL_REDRAW_PASSES passes
};
constexpr uint32_t TERMINAL_REDRAW_PASSES = 5;

// MainLoop::showPosition and MainLoop::wait for the terminal; context is a TerminalStatus.
void ShowTerminalStatus(void* context, uint32_t rowOrder);
void WaitInTerminal(void* context, double seconds);
// Ends the status line.
void EndTerminalStatus(TerminalStatus& status);
