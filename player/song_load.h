// The one sequence that loads a song into a Player: source, heap, loader, close. PlaySong,
// the offline render, the tools and the tests all load through it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/player_state.h"

// Loads a song into `player` from the source `flags` choose (as PlaySong's), on a fresh heap
// of at most heapLimit bytes (0: no limit). The source is closed again. Returns 0, or -1 with
// player.loadFailure telling why. The heap is left as the load left it, also on failure: the
// caller destroys it (ArenaDestroy(player.playerHeap)). Without `sampleData` the samples'
// data is passed over (see LoadSong): for running the sequencer alone.
int32_t LoadSongFrom(Player& player, const void* song, uintptr_t size, uint32_t flags,
                     size_t heapLimit = 0, bool sampleData = true);
