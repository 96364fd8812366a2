// The song heap: large zero-filled chunks carved front to back; big requests get a chunk
// of their own.
#include "platform/arena.h"

#include <cstdlib>

struct ArenaChunk {
  ArenaChunk* next;
  size_t capacity;  // usable bytes after the header
  size_t used;
};

namespace {
constexpr size_t ARENA_CHUNK_BYTES = 256 * 1024;
constexpr size_t ARENA_ALIGN = 16;

size_t RoundUp(size_t n) { return (n + ARENA_ALIGN - 1) & ~(ARENA_ALIGN - 1); }
// The usable bytes start after the header, on a 16-byte boundary (calloc's alignment).
constexpr size_t ARENA_HEADER_BYTES = (sizeof(ArenaChunk) + ARENA_ALIGN - 1) & ~(ARENA_ALIGN - 1);
unsigned char* ChunkBytes(ArenaChunk* chunk) {
  return reinterpret_cast<unsigned char*>(chunk) + ARENA_HEADER_BYTES;
}

ArenaChunk* NewChunk(Arena& arena, size_t capacity) {
  size_t total = ARENA_HEADER_BYTES + capacity;
  if (total < capacity) return nullptr;
  if (arena.byteLimit != 0 &&
      (total > arena.byteLimit || arena.bytesHeld > arena.byteLimit - total)) {
    return nullptr;
  }
  // calloc hands back zeroed memory, lazily mapped for large blocks.
  void* memory = std::calloc(1, total);
  if (memory == nullptr) return nullptr;
  ArenaChunk* chunk = static_cast<ArenaChunk*>(memory);
  chunk->capacity = capacity;
  chunk->used = 0;
  arena.bytesHeld += total;
  return chunk;
}
}  // namespace

int32_t ArenaCreate(Arena& arena, size_t byteLimit) {
  arena.chunks = nullptr;
  arena.bytesHeld = 0;
  arena.byteLimit = byteLimit;
  arena.created = true;
  return 0;
}

void* ArenaAllocate(Arena& arena, size_t bytes) {
  if (!arena.created) return nullptr;
  if (bytes > SIZE_MAX / 2) return nullptr;
  size_t need = RoundUp(bytes == 0 ? 1 : bytes);
  ArenaChunk* chunk = arena.chunks;
  if (chunk == nullptr || chunk->capacity - chunk->used < need) {
    // A request of a quarter chunk or more gets a block of its own, so the current chunk
    // keeps serving the small ones.
    bool own = need >= ARENA_CHUNK_BYTES / 4;
    ArenaChunk* fresh = NewChunk(arena, own ? need : ARENA_CHUNK_BYTES);
    if (fresh == nullptr) return nullptr;
    if (own && chunk != nullptr) {
      fresh->next = chunk->next;
      chunk->next = fresh;
    } else {
      fresh->next = chunk;
      arena.chunks = fresh;
    }
    chunk = fresh;
  }
  void* result = ChunkBytes(chunk) + chunk->used;
  chunk->used += need;
  return result;
}

void ArenaDestroy(Arena& arena) {
  ArenaChunk* chunk = arena.chunks;
  while (chunk != nullptr) {
    ArenaChunk* next = chunk->next;
    std::free(chunk);
    chunk = next;
  }
  arena.chunks = nullptr;
  arena.bytesHeld = 0;
  arena.created = false;
}
