// The hand-moved sound buffer: one-region locks, cursor control and injected failures.
#include "platform/manual_sound_buffer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lock at byte 3 * 4096 for 4096 bytes returns a pointer straight into the ring at that offset, so
// the byte written through it shows up in Ring() once the region is unlocked.
TEST(ManualSoundBuffer, LockGivesTheSegmentAndUnlockMustReturnIt) {
  auto buffer = std::make_unique<ManualSoundBuffer>();
  void* region = nullptr;
  uint32_t bytes = 0;
  ASSERT_EQ(SOUND_OK, buffer->Lock(3 * 4096, 4096, &region, &bytes));
  EXPECT_EQ(buffer->Ring() + 3 * 4096, region);
  EXPECT_EQ(4096u, bytes);
  static_cast<uint8_t*>(region)[5] = 77;
  void* second = nullptr;
  uint32_t secondBytes = 0;
  // While the first region is still locked, a second Lock fails with a negative code.
  EXPECT_LT(buffer->Lock(0, 4096, &second, &secondBytes), 0);  // one lock at a time
  // Unlock must get the byte count that Lock returned: 100 of 4096 is refused and the lock stays
  // held, which is why the next Unlock with the full count still succeeds.
  EXPECT_LT(buffer->Unlock(region, 100), 0);
  EXPECT_EQ(SOUND_OK, buffer->Unlock(region, bytes));
  EXPECT_EQ(77, buffer->Ring()[3 * 4096 + 5]);
  // 62 * 1024 = 63488, and 63488 + 4096 = 67584 runs past the 65536-byte ring, so the lock is
  // refused rather than cut short or split.
  EXPECT_LT(buffer->Lock(62 * 1024, 4096, &region, &bytes), 0);  // would wrap
  EXPECT_LT(buffer->Lock(65536, 1, &region, &bytes), 0);
}

TEST(ManualSoundBuffer, CursorMovesOnlyByHandAndPlayStopKeepIt) {
  auto buffer = std::make_unique<ManualSoundBuffer>();
  uint32_t cursor = 1;
  buffer->GetCurrentPosition(&cursor);
  EXPECT_EQ(0u, cursor);
  // The cursor wraps at the 65536-byte ring, so 70000 lands on 4464.
  buffer->MoveCursor(70000);
  buffer->GetCurrentPosition(&cursor);
  EXPECT_EQ(70000u - 65536u, cursor);
  EXPECT_EQ(SOUND_OK, buffer->Play(SOUND_PLAY_LOOPING));
  EXPECT_TRUE(buffer->Playing());
  EXPECT_TRUE(buffer->Looping());
  EXPECT_EQ(SOUND_OK, buffer->Stop());
  EXPECT_FALSE(buffer->Playing());
  buffer->GetCurrentPosition(&cursor);
  EXPECT_EQ(70000u - 65536u, cursor);
  EXPECT_EQ(SOUND_OK, buffer->SetCurrentPosition(0));
  buffer->GetCurrentPosition(&cursor);
  EXPECT_EQ(0u, cursor);
}

TEST(ManualSoundBuffer, InjectedFailures) {
  auto buffer = std::make_unique<ManualSoundBuffer>();
  void* region = nullptr;
  uint32_t bytes = 0;
  // The injected failure covers only one Lock call; the next call succeeds.
  buffer->FailNextLock();
  EXPECT_EQ(SOUND_ERR_GENERIC, buffer->Lock(0, 4096, &region, &bytes));
  EXPECT_EQ(SOUND_OK, buffer->Lock(0, 4096, &region, &bytes));
  // Releasing the lock here keeps the next Lock from failing on a held region rather than on the
  // lost buffer.
  buffer->Unlock(region, bytes);

  // A lost buffer keeps failing every Lock until Restore is called, and RestoreCount counts those
  // Restore calls.
  buffer->LoseBuffer();
  EXPECT_EQ(SOUND_ERR_BUFFERLOST, buffer->Lock(0, 4096, &region, &bytes));
  EXPECT_EQ(SOUND_ERR_BUFFERLOST, buffer->Lock(0, 4096, &region, &bytes));
  EXPECT_EQ(SOUND_OK, buffer->Restore());
  EXPECT_EQ(1u, buffer->RestoreCount());
  EXPECT_EQ(SOUND_OK, buffer->Lock(0, 4096, &region, &bytes));
  buffer->Unlock(region, bytes);
}

}  // namespace
