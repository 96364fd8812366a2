// A sound buffer with no device behind it: its play cursor moves only when a test or a
// tool moves it. Used to drive the renderer block by block and to read back what it wrote.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sound_buffer.h"

class ManualSoundBuffer : public SoundBuffer {
 public:
  ManualSoundBuffer();

  int32_t GetCurrentPosition(uint32_t* playCursor) override;
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) override;
  int32_t Unlock(void* region, uint32_t regionBytes) override;
  int32_t Play(uint32_t flags) override;
  int32_t Stop() override;
  int32_t SetCurrentPosition(uint32_t position) override;
  int32_t Restore() override;

  // Moves the play cursor to `position` (taken modulo the ring size), playing or not.
  void MoveCursor(uint32_t position);
  // The next Lock fails with a generic error.
  void FailNextLock();
  // The buffer loses its memory: every Lock reports SOUND_ERR_BUFFERLOST until Restore.
  void LoseBuffer();

  const uint8_t* Ring() const { return ring_; }
  bool Playing() const { return playing_.load(std::memory_order_relaxed); }
  bool Looping() const { return looping_; }
  bool Locked() const { return locked_; }
  uint32_t RestoreCount() const { return restores_; }
  uint32_t LockCount() const { return locks_; }
  uint32_t UnlockCount() const { return unlocks_; }

 private:
  alignas(16) uint8_t ring_[SOUND_BUFFER_BYTES];
  std::atomic<uint32_t> cursor_;
  std::atomic<bool> playing_;
  bool looping_;
  bool failNext_;
  bool lost_;
  bool locked_;
  uint8_t* lockedRegion_;
  uint32_t lockedBytes_;
  uint32_t restores_;
  uint32_t locks_;
  uint32_t unlocks_;
};
