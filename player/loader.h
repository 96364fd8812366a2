// The XM loader: builds the Song on the player's heap from the active song source.
#pragma once
#include <cstdint>

#include "player/player_state.h"
#include "player/xm_layout.h"

// Loads the song through player.songSource (opened first, not closed) into player.song
// and player.title, allocating from player.playerHeap, which must exist. Returns 0, or -1
// when the song is rejected or memory runs out; player.loadFailure tells which. A failed
// load leaves its allocations on the heap; destroying the heap releases them. Without
// `sampleData` the samples get their records but no data (null), and their bytes are passed
// over: enough for the sequencer alone, which never reads a frame, and far quicker.
int32_t LoadSong(Player& player, bool sampleData = true);
