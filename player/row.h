// Row processing on tick 0.
#pragma once
#include <cstdint>
#include "player/song.h"

// Handles the row `song.row` of order `song.order` for every channel (tick 0).
void ProcessRow(Song& song);
