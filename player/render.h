// The block renderer: advances the sequencer over one 1024-frame block, mixes it and writes
// it as 16-bit stereo into the next segment of the sound buffer.
#pragma once
#include <cstdint>

#include "player/player_state.h"

// Renders the next block into segment player.renderBlock of player.buffer and advances
// renderBlock. At the end of the order list of a song played without looping it only
// signals the end (stopRequest, songEnded, songEndFrames) and returns without writing.
void RenderBlock(Player& player);

// Converts `values` 32-bit mix values (left, right, ...) to 16-bit samples with rounding,
// saturation and the master volume, adding the magnitudes to the left and right sums.
void ConvertMix(const int32_t* mix, int16_t* out, uint32_t values, uint32_t masterVolume,
                uint32_t& leftSum, uint32_t& rightSum);
