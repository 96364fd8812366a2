// A sound buffer with no device behind it: its play cursor runs through the ring at 48000
// frames a second of a clock while it plays. For tests and for running without sound.
//
// Threads: any thread may call any operation; the cursor state is one atomic word. The
// ring's bytes belong to whoever holds the lock (nothing else reads them here).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sound_buffer.h"

class ClockSoundBuffer final : public SoundBuffer {
 public:
  // A monotonic clock in nanoseconds.
  using ClockFn = uint64_t (*)();

  ClockSoundBuffer();  // the steady clock
  explicit ClockSoundBuffer(ClockFn clock);

  int32_t GetCurrentPosition(uint32_t* playCursor) override;
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) override;
  int32_t Unlock(void* region, uint32_t regionBytes) override;
  // Only looping play is offered; Play without SOUND_PLAY_LOOPING fails.
  int32_t Play(uint32_t flags) override;
  int32_t Stop() override;
  int32_t SetCurrentPosition(uint32_t position) override;
  int32_t Restore() override;

  bool IsPlaying() const;
  const uint8_t* Data() const { return ring_; }

 private:
  uint64_t NowFrames() const;

  ClockFn clock_;
  uint64_t epoch_;
  // Stopped: the cursor's frame (0..16383). Playing: PLAYING_BIT | the clock frame at which
  // the cursor stood (or would have stood) at frame 0, modulo 2^63; the cursor is then
  // (now - origin) mod 16384, which wraps correctly because 2^63 is a multiple of 16384.
  std::atomic<uint64_t> state_{0};
  alignas(64) uint8_t ring_[SOUND_BUFFER_BYTES] = {};
};
