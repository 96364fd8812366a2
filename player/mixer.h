// The voice mixer: adds every playing voice into the 32-bit stereo mix buffer.
#pragma once
#include <cstdint>
#include "player/song.h"

// Mixes `frames` frames (at least 1) of every playing voice of `song`, adding them into
// `destination` (interleaved left, right 32-bit sums) from its first frame on.
void MixVoices(Song& song, int32_t* destination, uint32_t frames);
