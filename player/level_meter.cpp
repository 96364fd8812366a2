// The scale of a level meter for the levels GetLevels tells; see control.h.
#include <cmath>

#include "execmusic/control.h"

namespace {
constexpr double LEVEL_METER_FLOOR_DB = -60.0;  // nothing lit at or below
}  // namespace

uint32_t LevelMeterCells(uint32_t level, uint32_t width) {
  if (level == 0) return 0;
  const double db = 20.0 * std::log10(level / 32768.0);
  const long cells = std::lround((db - LEVEL_METER_FLOOR_DB) / -LEVEL_METER_FLOOR_DB * width);
  return cells < 0                              ? 0
         : static_cast<uint32_t>(cells) > width ? width
                                                : static_cast<uint32_t>(cells);
}
