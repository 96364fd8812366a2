// The terminal's status line; see terminal_mode.h.
#include "app/fltk/terminal_mode.h"

#include <chrono>
#include <thread>

#include "execmusic/control.h"

namespace {
constexpr uint32_t METER_WIDTH = 20;
}  // namespace

std::string StatusLine(const std::string& caption, uint32_t rowOrder, uint32_t playTimeMs,
                       uint32_t levels) {
  const uint32_t seconds = playTimeMs / 1000;
  // Averages the two channels' levels: left 256 and right 768 in the high and low halves give 512
  // for the meter.
  const uint32_t lit = LevelMeterCells(((levels >> 16) + (levels & 0xFFFF)) / 2, METER_WIDTH);
  const std::string meter = std::string(lit, '#') + std::string(METER_WIDTH - lit, '.');
  char line[256];
  // A line longer than 255 characters is cut off at its end. For example, rowOrder 0x00180020
  // prints "order 24 row 32", and 125400 ms prints "2:05".
  std::snprintf(line, sizeof line, "%s  order %02u row %02u  %u:%02u  [%s]", caption.c_str(),
                rowOrder >> 16, rowOrder & 0xFFFF, seconds / 60, seconds % 60, meter.c_str());
  return line;
}

void ShowTerminalStatus(void* context, uint32_t rowOrder) {
  auto& status = *static_cast<TerminalStatus*>(context);
  // The count rises on every pass, and the line is drawn only on passes 0, 5, 10 and so on, to
  // limit terminal writes.
  if (status.passes++ % TERMINAL_REDRAW_PASSES != 0) return;
  // Back to the start of the line, the line, then clear what a longer line left.
  std::fprintf(
      status.out, "\r%s\x1b[K",
      StatusLine(status.caption, rowOrder, status.getPlayTime(), status.getLevels()).c_str());
  std::fflush(status.out);
}

void WaitInTerminal(void*, double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void EndTerminalStatus(TerminalStatus& status) {
  // Moves off the status line so that later output starts on a line of its own.
  std::fputc('\n', status.out);
  std::fflush(status.out);
}
