// The tick-0 half of the effect column: its constant tables (rowEffectHandlers, declared
// in player/effects.h, and one for the extended effects), plus the envelope positioning of
// effect L.
#pragma once
#include <cstdint>

#include "player/song.h"

// Moves the volume envelope of `channel` to tick `position` (effect L).
void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position);
