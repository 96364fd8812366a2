// The looping sound buffer the player streams into: a ring of 65536 bytes of 48000 Hz
// 16-bit stereo with a play cursor that moves while it plays, written one 4096-byte
// segment at a time while the rest plays. Results are 0 on success, negative on failure.
//
// Threads: the render thread calls GetCurrentPosition, Lock, Unlock and Restore; the
// controlling thread calls Play, Stop and SetCurrentPosition (the render thread too, when a
// song stops itself). A back-end that consumes the ring on a thread of its own (a device
// callback) makes its cursor atomic and orders its reads of the ring against Unlock.
#pragma once
#include <cstdint>

constexpr uint32_t SOUND_BUFFER_BYTES = 65536;
constexpr uint32_t SOUND_SEGMENT_BYTES = 4096;
constexpr uint32_t SOUND_SAMPLE_RATE = 48000;
constexpr uint32_t SOUND_PLAY_LOOPING = 1;

constexpr int32_t SOUND_OK = 0;
constexpr int32_t SOUND_ERR_GENERIC = -1;
constexpr int32_t SOUND_ERR_BUFFERLOST = static_cast<int32_t>(0x88780096u);

// The bytes of the one region Lock gives for `bytes` bytes at `offset`: the request cut at
// the end of the ring, or 0 for one the ring cannot hold (no bytes, an offset outside the
// ring, more bytes than the ring has).
inline uint32_t LockRegionBytes(uint32_t offset, uint32_t bytes) {
  if (bytes == 0 || offset >= SOUND_BUFFER_BYTES || bytes > SOUND_BUFFER_BYTES) return 0;
  const uint32_t toEnd = SOUND_BUFFER_BYTES - offset;
  return bytes < toEnd ? bytes : toEnd;
}

struct SoundBuffer {
  virtual ~SoundBuffer() = default;
  // The play cursor: byte offset 0..65535 of the frame being played now.
  virtual int32_t GetCurrentPosition(uint32_t* playCursor) = 0;
  // Gives write access to `bytes` bytes at `offset` (one region; no wrap-around asked for).
  virtual int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) = 0;
  virtual int32_t Unlock(void* region, uint32_t regionBytes) = 0;
  // Starts playing from the cursor; with SOUND_PLAY_LOOPING it wraps at the end of the ring.
  virtual int32_t Play(uint32_t flags) = 0;
  // Stops playing; the cursor stays where it is.
  virtual int32_t Stop() = 0;
  virtual int32_t SetCurrentPosition(uint32_t position) = 0;
  // Regains the buffer's memory after SOUND_ERR_BUFFERLOST.
  virtual int32_t Restore() = 0;
};
