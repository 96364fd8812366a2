// Per-tick effects: everything that happens on the ticks of a row after the first.
#pragma once
#include "player/song.h"

// Handles the ticks after the first of row `song.row` of order `song.order`.
void ProcessTick(Song& song);
