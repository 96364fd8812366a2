// Where a module plays differently by the player's exact rules (what the program plays)
// and as a tracker plays it (SONG_TRACKER_MODE), so that a musician who wrote it in a
// tracker knows what to listen for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace songbuild {

// One line per place, in playing order: key-offs at a tick, volume slides past 0..64 and
// volumes of 1 by order, row and channel; one-point envelopes and loops of type 3 by
// instrument and sample; last, one line that counts the volume column's slides. Orders, rows and an
// instrument's samples count from 0 (as a manifest names samples), channels and instruments from 1.
// Empty when the module plays the same both ways, or does not load.
std::vector<std::string> TrackerDifferences(const std::vector<uint8_t>& module);

}  // namespace songbuild
