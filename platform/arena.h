// The song heap: an arena of zero-filled blocks that is released as a whole. Everything a
// loaded song owns lives here; nothing is freed piece by piece.
#pragma once
#include <cstddef>
#include <cstdint>

struct ArenaChunk;

struct Arena {
  ArenaChunk* chunks;  // newest first
  size_t bytesHeld;    // bytes obtained from the system, chunk headers included
  size_t byteLimit;    // 0 = no limit; above it every allocation fails
  bool created;
};

// Makes an empty arena. A byte limit of 0 means no limit other than the system's.
int32_t ArenaCreate(Arena& arena, size_t byteLimit = 0);
// n zero-filled bytes aligned to 16, or nullptr when the arena does not exist, the limit
// would be passed or the system has no memory left.
void* ArenaAllocate(Arena& arena, size_t bytes);
// Releases every block at once; the arena no longer exists afterwards.
void ArenaDestroy(Arena& arena);
