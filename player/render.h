// The block renderer: advances the sequencer over one 1024-frame block, mixes it and writes
// it as 16-bit stereo into the next segment of the sound buffer.
#pragma once
#include <cstdint>

#include "player/player_state.h"

// Renders the next block into segment player.renderBlock of player.buffer and advances
// renderBlock. When a song played without looping ends inside the block, the block holds
// the song up to its last frame and silence after it, and the end is signalled (songEnded,
// songEndSegment, songEndFrames); every later block is silence.
void RenderBlock(Player& player);

// RenderBlock's two halves. MixBlock runs the sequencer over the next block and mixes it into
// player.mixBuffer (cleared first), whatever the pause flag says; at the end of a song played
// without looping it signals the end and leaves the rest silent (call it no more after that).
// Returns the milliseconds of music mixed, as playTime counts them. WriteBlock converts
// player.mixBuffer into segment renderBlock with its record (levels, row and order) and
// advances renderBlock.
uint32_t MixBlock(Player& player);
void WriteBlock(Player& player);

// The sequencer's step, run whenever a tick starts (RenderBlock runs it at the tick's
// first frame, `frame` frames into the block). At a row start it takes over a jump request,
// then nextOrder and nextRow, tells the row-start hook, runs ProcessRow and advances to the
// next row unless the row chose its own. On any other tick it runs ProcessTick. Then the
// tick counter moves on, wrapping after speed + patternDelay ticks. Returns false, with the
// end signalled and nothing taken over, at the row start where a song played without
// looping goes round (see Player::playedOrders): its last row has been mixed to its end.
bool StartTick(Player& player, uint32_t frame);

// Converts `values` 32-bit mix values (left, right, ...) to 16-bit samples with rounding,
// saturation and the master volume, adding the magnitudes to the left and right sums.
void ConvertMix(const int32_t* mix, int16_t* out, uint32_t values, uint32_t masterVolume,
                uint32_t& leftSum, uint32_t& rightSum);
