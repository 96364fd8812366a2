// The volume column: what its byte does on tick 0 and on the later ticks of a row.
#pragma once
#include <cstdint>

#include "player/song.h"

// Tick-0 meaning of a volume-column byte.
void ApplyVolumeColumn(const Song& song, Channel& channel, uint8_t volumeByte);
// The later-tick meaning of a volume-column byte.
void VolumeColumnTick(const Song& song, Channel& channel, uint8_t volumeByte);
