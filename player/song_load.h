// The one sequence that loads a song into a Player: source, heap, loader, close. PlaySong,
// the offline render, the tools and the tests all load through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/player_state.h"

// Loads a song into `player` from the source `flags` choose (as PlaySong's), on a fresh heap
// of at most heapLimit bytes (0: no limit). The source is closed again. Returns 0, or -1 with
// player.loadFailure telling why. The heap is left as the load left it, also on failure: the
// caller destroys it (ArenaDestroy(player.playerHeap)). Without `sampleData` the samples'
// data is passed over (see LoadSong): for running the sequencer alone.
int32_t LoadSongFrom(Player& player, const void* song, uintptr_t size, uint32_t flags,
                     size_t heapLimit = 0, bool sampleData = true);

// A loaded song's bytes and the flags it was loaded with, to load it anew as it was first
// loaded (a seek back starts the song over from them): a resource's own bytes, which stay
// where they are for as long as the program runs, or a copy of any other song's.
struct SongImage {
  const uint8_t* data = nullptr;
  size_t size = 0;                  // 0: none kept
  std::unique_ptr<uint8_t[]> copy;  // the bytes, when they are a copy (not zero-filled first)
  uint32_t flags = 0;
};

// Keeps in `image` the bytes of the song `player` has just loaded from song, size and flags
// (as LoadSongFrom took them): the resource's bytes, or a copy of the caller's image or of
// the file as it is now. Returns false, with nothing kept, when the file cannot be read whole
// or there is no memory for the copy.
bool KeepSongImage(SongImage& image, const Player& player, const void* song, uintptr_t size,
                   uint32_t flags);

// Destroys the song heap of `player` and loads the kept song into it anew, from memory, in
// the mode it was first loaded in. Returns LoadSongFrom's result.
int32_t ReloadSong(Player& player, const SongImage& image, size_t heapLimit = 0,
                   bool sampleData = true);
