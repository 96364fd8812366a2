// The clock-driven sound buffer: see clock_sound_buffer.h.
#include "platform/clock_sound_buffer.h"

#include <chrono>

namespace {

// Set in the state word while the buffer plays; the low 63 bits then hold the clock frame at which
// the cursor stood at frame 0.
constexpr uint64_t PLAYING_BIT = uint64_t{1} << 63;
constexpr uint64_t RING_FRAMES = SOUND_BUFFER_BYTES / 4;

uint64_t SteadyNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Gives the cursor frame for either form of the state. Playing with origin 100 at clock frame
// 16500 gives (16500 - 100) mod 16384 = 16. The subtraction wraps modulo 2^64, and the playing bit
// adds a multiple of 16384, so it never changes the remainder.
uint64_t CursorFrame(uint64_t state, uint64_t nowFrames) {
  if (!(state & PLAYING_BIT)) return state;
  return (nowFrames - state) % RING_FRAMES;
}

}  // namespace

ClockSoundBuffer::ClockSoundBuffer() : ClockSoundBuffer(SteadyNanoseconds) {}

ClockSoundBuffer::ClockSoundBuffer(ClockFn clock) : clock_(clock), epoch_(clock()) {}

uint64_t ClockSoundBuffer::NowFrames() const {
  // Frames since construction: ns × 48000 / 10^9 = ns × 6 / 125000, exact for 97 years.
  return (clock_() - epoch_) * 6 / 125000;
}

int32_t ClockSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  if (!playCursor) return SOUND_ERR_GENERIC;
  uint64_t state = state_.load(std::memory_order_acquire);
  *playCursor = static_cast<uint32_t>(CursorFrame(state, NowFrames()) * 4);
  return SOUND_OK;
}

int32_t ClockSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region,
                               uint32_t* regionBytes) {
  // One region only: a request past the end of the ring is cut at the end.
  const uint32_t n = LockRegionBytes(offset, bytes);
  if (!region || !regionBytes || n == 0) return SOUND_ERR_GENERIC;
  *region = ring_ + offset;
  *regionBytes = n;
  return SOUND_OK;
}

// Only checks that the region lies inside the ring: the ring is read in place, so nothing is
// copied back.
int32_t ClockSoundBuffer::Unlock(void* region, uint32_t regionBytes) {
  uint8_t* p = static_cast<uint8_t*>(region);
  if (p < ring_ || p >= ring_ + SOUND_BUFFER_BYTES ||
      regionBytes > static_cast<uint32_t>(ring_ + SOUND_BUFFER_BYTES - p))
    return SOUND_ERR_GENERIC;
  return SOUND_OK;
}

// The origin is set to now minus the stopped frame, so the cursor goes on from where it stood.
// Stopped at frame 10 at clock frame 1000 gives origin 990. A buffer already playing is left as it
// is.
int32_t ClockSoundBuffer::Play(uint32_t flags) {
  if (!(flags & SOUND_PLAY_LOOPING)) return SOUND_ERR_GENERIC;
  uint64_t state = state_.load(std::memory_order_acquire);
  uint64_t next;
  do {
    if (state & PLAYING_BIT) return SOUND_OK;
    next = PLAYING_BIT | ((NowFrames() - state) & ~PLAYING_BIT);
  } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel));
  return SOUND_OK;
}

// Freezes the cursor at its current frame; a stopped buffer keeps its frame.
int32_t ClockSoundBuffer::Stop() {
  uint64_t state = state_.load(std::memory_order_acquire);
  while (!state_.compare_exchange_weak(state, CursorFrame(state, NowFrames()),
                                       std::memory_order_acq_rel)) {}
  return SOUND_OK;
}

// A byte position is rounded down to its frame. While playing, the origin is moved so that the
// cursor reads that frame at once.
int32_t ClockSoundBuffer::SetCurrentPosition(uint32_t position) {
  if (position >= SOUND_BUFFER_BYTES) return SOUND_ERR_GENERIC;
  uint64_t frame = position / 4;
  uint64_t state = state_.load(std::memory_order_acquire);
  uint64_t next;
  do {
    next = (state & PLAYING_BIT) ? PLAYING_BIT | ((NowFrames() - frame) & ~PLAYING_BIT) : frame;
  } while (!state_.compare_exchange_weak(state, next, std::memory_order_acq_rel));
  return SOUND_OK;
}

int32_t ClockSoundBuffer::Restore() { return SOUND_OK; }

bool ClockSoundBuffer::IsPlaying() const {
  return state_.load(std::memory_order_acquire) & PLAYING_BIT;
}
