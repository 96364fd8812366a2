// The song heap: zero-filled aligned blocks, a byte limit that makes allocations fail, and
// release as a whole.
#include "platform/arena.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Arena, BlocksAreZeroFilledAlignedAndDistinct) {
  Arena arena;
  ASSERT_EQ(0, ArenaCreate(arena));
  const size_t sizes[] = {1, 5, 16, 100, 70000, 3, 1 << 20, 0};
  unsigned char* previous[8] = {};
  for (int i = 0; i < 8; ++i) {
    unsigned char* p = static_cast<unsigned char*>(ArenaAllocate(arena, sizes[i]));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16);
    for (size_t b = 0; b < sizes[i]; ++b) ASSERT_EQ(0, p[b]) << i;
    std::memset(p, 0xFF, sizes[i]);  // later blocks must not see these bytes
    previous[i] = p;
  }
  for (int i = 0; i < 8; ++i) {
    for (int j = i + 1; j < 8; ++j) EXPECT_NE(previous[i], previous[j]);
  }
  ArenaDestroy(arena);
  EXPECT_EQ(0u, arena.bytesHeld);
}

TEST(Arena, TheByteLimitFailsAllocationsAndLeavesEarlierBlocksUsable) {
  Arena arena;
  ArenaCreate(arena, 600 * 1024);
  void* small = ArenaAllocate(arena, 1000);
  ASSERT_NE(nullptr, small);
  void* big = ArenaAllocate(arena, 200 * 1024);
  ASSERT_NE(nullptr, big);
  EXPECT_EQ(nullptr, ArenaAllocate(arena, 400 * 1024));
  EXPECT_LE(arena.bytesHeld, 600u * 1024);
  EXPECT_NE(nullptr, ArenaAllocate(arena, 1000));  // small ones still fit in the chunk
  ArenaDestroy(arena);
  EXPECT_EQ(nullptr, arena.chunks);
  EXPECT_EQ(0u, arena.bytesHeld);
}

TEST(Arena, NoArenaNoMemory) {
  Arena arena{};
  EXPECT_EQ(nullptr, ArenaAllocate(arena, 16));
  ArenaCreate(arena);
  ArenaDestroy(arena);
  EXPECT_EQ(nullptr, ArenaAllocate(arena, 16));
  EXPECT_EQ(nullptr, ArenaAllocate(arena, SIZE_MAX));
}

}  // namespace
