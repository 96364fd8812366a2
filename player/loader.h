// The XM loader: builds the Song on the player's heap from the active song source.
#pragma once
#include <cstdint>

#include "player/player_state.h"

// Fixed sizes of the XM file's parts as the loader reads them.
constexpr uint32_t XM_HEADER_BYTES = 336;        // fixed header up to the order table
constexpr uint32_t XM_HEADER_SIZE_OFFSET = 60;   // the header size counts from here
constexpr uint32_t XM_PATTERN_HEADER_BYTES = 9;
constexpr uint32_t XM_INSTRUMENT_HEAD_BYTES = 33;   // up to the sample header size
constexpr uint32_t XM_INSTRUMENT_BODY_BYTES = 208;  // sample map to fadeout
constexpr uint32_t XM_INSTRUMENT_HEADER_BYTES = 241;
constexpr uint32_t XM_SAMPLE_HEADER_BYTES = 40;
constexpr uint32_t XM_PACKED_TABLE_BYTES = 16;
constexpr uint8_t XM_PACKING_4BIT = 0xAD;
constexpr uint32_t XM_MAX_SAMPLE_FRAMES = 4194304;  // a sample must be shorter

// Loads the song through player.songSource (opened first, not closed) into player.song
// and player.title, allocating from player.playerHeap, which must exist. Returns 0, or -1
// when the song is rejected or memory runs out; player.loadFailure tells which. A failed
// load leaves its allocations on the heap; destroying the heap releases them.
int32_t LoadSong(Player& player);
