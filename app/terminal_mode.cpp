// The terminal's status line; see terminal_mode.h.
#include "app/terminal_mode.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr int METER_WIDTH = 20;
constexpr double METER_FLOOR_DB = -60.0;

// Cells of the meter lit for a mean absolute sample value: 0 dB (32768) lights them all,
// METER_FLOOR_DB and below none.
int MeterCells(uint32_t level) {
  if (level == 0) return 0;
  const double db = 20.0 * std::log10(level / 32768.0);
  const int cells = static_cast<int>((db - METER_FLOOR_DB) / -METER_FLOOR_DB * METER_WIDTH + 0.5);
  return cells < 0 ? 0 : cells > METER_WIDTH ? METER_WIDTH : cells;
}

}  // namespace

std::string StatusLine(const std::string& caption, uint32_t rowOrder, uint32_t playTimeMs, uint32_t levels) {
  const uint32_t seconds = playTimeMs / 1000;
  const int cells = MeterCells(((levels >> 16) + (levels & 0xFFFF)) / 2);
  char meter[METER_WIDTH + 1];
  for (int i = 0; i < METER_WIDTH; ++i) meter[i] = i < cells ? '#' : '.';
  meter[METER_WIDTH] = '\0';
  char line[256];
  std::snprintf(line, sizeof line, "%s  order %02u row %02u  %u:%02u  [%s]", caption.c_str(), rowOrder >> 16,
                rowOrder & 0xFFFF, seconds / 60, seconds % 60, meter);
  return line;
}

void ShowTerminalStatus(void* context, uint32_t rowOrder) {
  auto& status = *static_cast<TerminalStatus*>(context);
  if (status.passes++ % TERMINAL_REDRAW_PASSES != 0) return;
  // Back to the start of the line, the line, then clear what a longer line left.
  std::fprintf(status.out, "\r%s\x1b[K",
               StatusLine(status.caption, rowOrder, status.getPlayTime(), status.getLevels()).c_str());
  std::fflush(status.out);
}

void WaitInTerminal(void*, double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void EndTerminalStatus(TerminalStatus& status) {
  std::fputc('\n', status.out);
  std::fflush(status.out);
}
