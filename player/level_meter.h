// A level meter in text, for the status lines of the program and of xmplayer: GetLevels'
// mean absolute sample value on a scale from -60 dB (nothing lit) to 0 dB (all lit).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

constexpr double LEVEL_METER_FLOOR_DB = -60.0;

// Cells of a meter `width` cells wide lit for a mean absolute sample value (32768 is 0 dB).
inline int LevelMeterCells(uint32_t level, int width) {
  if (level == 0) return 0;
  const double db = 20.0 * std::log10(level / 32768.0);
  const long cells = std::lround((db - LEVEL_METER_FLOOR_DB) / -LEVEL_METER_FLOOR_DB * width);
  return cells < 0 ? 0 : cells > width ? width : static_cast<int>(cells);
}

// The meter: `lit` for each lit cell, then `unlit` for the rest.
inline std::string LevelMeter(uint32_t level, int width, char lit, char unlit) {
  const int cells = LevelMeterCells(level, width);
  return std::string(static_cast<size_t>(cells), lit) +
         std::string(static_cast<size_t>(width - cells), unlit);
}
