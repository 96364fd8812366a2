// The hand-moved sound buffer: a plain 65536-byte ring with a cursor set from outside.
#include "platform/manual_sound_buffer.h"

#include <cstring>

ManualSoundBuffer::ManualSoundBuffer()
    : cursor_(0),
      playing_(false),
      looping_(false),
      failNext_(false),
      lost_(false),
      locked_(false),
      lockedRegion_(nullptr),
      lockedBytes_(0),
      restores_(0),
      locks_(0),
      unlocks_(0) {
  std::memset(ring_, 0, sizeof ring_);
}

int32_t ManualSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  if (playCursor == nullptr) return SOUND_ERR_GENERIC;
  *playCursor = cursor_.load(std::memory_order_relaxed);
  return SOUND_OK;
}

int32_t ManualSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region,
                                uint32_t* regionBytes) {
  if (region == nullptr || regionBytes == nullptr) return SOUND_ERR_GENERIC;
  *region = nullptr;
  *regionBytes = 0;
  // The buffer-lost error is checked before the one-shot failure, so a lost buffer does not use up
  // a failure set by FailNextLock.
  if (lost_) return SOUND_ERR_BUFFERLOST;
  if (failNext_) {
    failNext_ = false;
    return SOUND_ERR_GENERIC;
  }
  // One region only: a request that would wrap round the ring is refused.
  const uint32_t n = LockRegionBytes(offset, bytes);
  // Only one lock may be open at a time, and a request for zero bytes is refused as well.
  if (locked_ || n == 0 || n != bytes) {
    return SOUND_ERR_GENERIC;
  }
  locked_ = true;
  lockedRegion_ = ring_ + offset;
  lockedBytes_ = bytes;
  ++locks_;
  *region = lockedRegion_;
  *regionBytes = bytes;
  return SOUND_OK;
}

int32_t ManualSoundBuffer::Unlock(void* region, uint32_t regionBytes) {
  // The region and size must be exactly those that Lock handed out.
  if (!locked_ || region != lockedRegion_ || regionBytes != lockedBytes_) {
    return SOUND_ERR_GENERIC;
  }
  locked_ = false;
  lockedRegion_ = nullptr;
  lockedBytes_ = 0;
  ++unlocks_;
  return SOUND_OK;
}

int32_t ManualSoundBuffer::Play(uint32_t flags) {
  looping_ = (flags & SOUND_PLAY_LOOPING) != 0;
  playing_.store(true, std::memory_order_relaxed);
  return SOUND_OK;
}

int32_t ManualSoundBuffer::Stop() {
  playing_.store(false, std::memory_order_relaxed);
  return SOUND_OK;
}

int32_t ManualSoundBuffer::SetCurrentPosition(uint32_t position) {
  // Out-of-range positions are refused here, whereas MoveCursor wraps them: with a 65536-byte
  // ring, 65540 becomes 4.
  if (position >= SOUND_BUFFER_BYTES) return SOUND_ERR_GENERIC;
  cursor_.store(position, std::memory_order_relaxed);
  return SOUND_OK;
}

// The lost state is cleared and restores_ counts the calls; the ring keeps its contents.
int32_t ManualSoundBuffer::Restore() {
  lost_ = false;
  ++restores_;
  return SOUND_OK;
}

void ManualSoundBuffer::MoveCursor(uint32_t position) {
  cursor_.store(position % SOUND_BUFFER_BYTES, std::memory_order_relaxed);
}

void ManualSoundBuffer::FailNextLock() { failNext_ = true; }

void ManualSoundBuffer::LoseBuffer() { lost_ = true; }
