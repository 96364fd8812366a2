// The pull-callback sound buffer: see stream_sound_buffer.h.
#include "platform/stream_sound_buffer.h"

#include <cstring>

namespace {

// Bit 31 of state_ marks the buffer as playing, so the cursor and the play state change together
// in one atomic store.
constexpr uint32_t PLAYING_BIT = 0x80000000u;
// The ring holds 65536 / 4 = 16384 frames of 4 bytes (two 16-bit samples), so the mask is 16383
// and covers bits 0..13. Adding 1 to frame 16383 and masking gives 0, which is how the cursor
// wraps.
constexpr uint32_t CURSOR_MASK = SOUND_BUFFER_BYTES / 4 - 1;

// Only the reverb and compressor classes map to chain types. SetFX reports any other class as
// SOUND_FX_UNKNOWN, and GetObjectInPath refuses it.
bool EffectTypeOf(const SoundGuid& effectClass, EffectType* type) {
  if (effectClass == SOUND_FX_CLASS_REVERB) {
    *type = EFFECT_REVERB;
    return true;
  }
  if (effectClass == SOUND_FX_CLASS_COMPRESSOR) {
    *type = EFFECT_COMPRESSOR;
    return true;
  }
  return false;
}

}  // namespace

// The ring and mirror start at zero, so a buffer played before any Unlock renders silence. Each
// effect object is bound to this buffer and to its slot index, which it later uses as a chain
// position.
StreamSoundBuffer::StreamSoundBuffer() {
  for (auto& frame : ring_) frame.store(0, std::memory_order_relaxed);
  std::memset(mirror_, 0, sizeof mirror_);
  for (uint32_t i = 0; i < EFFECTS_MAX; ++i) {
    reverbObjects_[i].owner = this;
    reverbObjects_[i].position = i;
    compressorObjects_[i].owner = this;
    compressorObjects_[i].position = i;
  }
}

StreamSoundBuffer::~StreamSoundBuffer() = default;

// The state holds a frame index, so the byte offset is always a multiple of 4: frame 1000 is
// reported as byte 4000.
int32_t StreamSoundBuffer::GetCurrentPosition(uint32_t* playCursor) {
  if (!playCursor) return SOUND_ERR_GENERIC;
  *playCursor = (state_.load(std::memory_order_acquire) & CURSOR_MASK) * 4;
  return SOUND_OK;
}

// The copy is widened to whole frames so that a partial frame keeps the ring's other bytes. For
// offset 6 and 10 bytes, frames 1 to 3 are copied: end is (6 + 10 + 3) / 4 = 4.
int32_t StreamSoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** region,
                                uint32_t* regionBytes) {
  // One region only: a request past the end of the ring is cut at the end.
  const uint32_t n = LockRegionBytes(offset, bytes);
  // A missing output pointer or an empty region fails before anything is copied.
  if (!region || !regionBytes || n == 0) return SOUND_ERR_GENERIC;
  // The copy starts as the ring's current contents, whole frames around the region.
  for (uint32_t f = offset / 4, end = (offset + n + 3) / 4; f < end; ++f)
    mirror_[f] = ring_[f].load(std::memory_order_relaxed);
  *region = reinterpret_cast<uint8_t*>(mirror_) + offset;
  *regionBytes = n;
  return SOUND_OK;
}

// Only a pointer into mirror_, with a length that stays inside it, is accepted. The region is
// found again from its address, so Unlock needs no state from Lock.
int32_t StreamSoundBuffer::Unlock(void* region, uint32_t regionBytes) {
  uint8_t* base = reinterpret_cast<uint8_t*>(mirror_);
  uint8_t* p = static_cast<uint8_t*>(region);
  if (p < base || p >= base + SOUND_BUFFER_BYTES ||
      regionBytes > static_cast<uint32_t>(base + SOUND_BUFFER_BYTES - p))
    return SOUND_ERR_GENERIC;
  uint32_t offset = static_cast<uint32_t>(p - base);
  // The frames are rounded the same way as in Lock. The stored length can be shorter than the one
  // Lock gave, and then only the frames it covers reach the ring.
  for (uint32_t f = offset / 4, end = (offset + regionBytes + 3) / 4; f < end; ++f)
    ring_[f].store(mirror_[f], std::memory_order_relaxed);
  // The counter's value is never used. The release increment orders the ring stores above before
  // Render's acquire load.
  unlocks_.fetch_add(1, std::memory_order_release);
  return SOUND_OK;
}

// Only the bit is set; the cursor keeps whatever Stop or SetCurrentPosition left, so play resumes
// there.
int32_t StreamSoundBuffer::Play(uint32_t flags) {
  if (!(flags & SOUND_PLAY_LOOPING)) return SOUND_ERR_GENERIC;
  state_.fetch_or(PLAYING_BIT, std::memory_order_acq_rel);
  return SOUND_OK;
}

int32_t StreamSoundBuffer::Stop() {
  // Clearing only bit 31 leaves the cursor bits where they are.
  state_.fetch_and(~PLAYING_BIT, std::memory_order_acq_rel);
  return SOUND_OK;
}

// The position is rounded down to a frame: byte 4002 becomes frame 1000. The retry loop keeps the
// playing bit as it was, even if another thread changed it in the meantime.
int32_t StreamSoundBuffer::SetCurrentPosition(uint32_t position) {
  if (position >= SOUND_BUFFER_BYTES) return SOUND_ERR_GENERIC;
  uint32_t state = state_.load(std::memory_order_relaxed);
  while (!state_.compare_exchange_weak(state, (state & PLAYING_BIT) | position / 4,
                                       std::memory_order_acq_rel)) {}
  return SOUND_OK;
}

// This ring lives in the object's own memory and is never lost, so there is nothing to regain.
int32_t StreamSoundBuffer::Restore() { return SOUND_OK; }

bool StreamSoundBuffer::IsPlaying() const {
  return state_.load(std::memory_order_acquire) & PLAYING_BIT;
}

void StreamSoundBuffer::Render(int16_t* out, uint32_t frames) {
  uint32_t state = state_.load(std::memory_order_acquire);
  // Stopped output is frames * 4 bytes of zeros. The chain does not run and FramesPlayed does not
  // count these frames.
  if (!(state & PLAYING_BIT)) {
    std::memset(out, 0, frames * 4u);
    return;
  }
  // The loaded value is discarded on purpose. The acquire load makes stores published by the
  // latest Unlock visible before the ring is read.
  unlocks_.load(std::memory_order_acquire);
  uint32_t cursor = state & CURSOR_MASK;
  // The cursor wraps inside the loop: from frame 16380, 8 frames read 16380..16383 and then 0..3,
  // ending at cursor 4.
  for (uint32_t i = 0; i < frames; ++i) {
    uint32_t frame = ring_[cursor].load(std::memory_order_relaxed);
    std::memcpy(out + 2 * i, &frame, 4);
    cursor = (cursor + 1) & CURSOR_MASK;
  }
  // The effects run in place on the block just copied out of the ring.
  chain_.Process(out, out, frames);
  framesPlayed_.fetch_add(frames, std::memory_order_release);
  // A Stop or SetCurrentPosition that came in meanwhile wins over the advance.
  state_.compare_exchange_strong(state, PLAYING_BIT | cursor, std::memory_order_acq_rel,
                                 std::memory_order_relaxed);
}

// Skip advances the cursor the same way Render does, but writes no output and does not count
// FramesPlayed. From cursor 16000, skipping 1000 frames gives 17000 & 16383 = 616. If the buffer
// stops meanwhile, the loop ends without moving the cursor.
void StreamSoundBuffer::Skip(uint32_t frames) {
  uint32_t state = state_.load(std::memory_order_acquire);
  while ((state & PLAYING_BIT) &&
         !state_.compare_exchange_weak(state, PLAYING_BIT | ((state + frames) & CURSOR_MASK),
                                       std::memory_order_acq_rel)) {}
}

int32_t StreamSoundBuffer::SetFX(uint32_t count, const SoundEffectDesc* effects,
                                 uint32_t* results) {
  // Effects can only change while the buffer is stopped, and a nonzero count needs an array.
  if (IsPlaying() || (count && !effects)) return SOUND_ERR_GENERIC;
  if (count > EFFECTS_MAX) return SOUND_ERR_GENERIC;
  EffectType types[EFFECTS_MAX];
  bool known = true;
  // Every effect gets its result before any failure is returned, so the caller sees each unknown
  // class. The chain is changed only when all classes are known, and a count of 0 hands it an
  // empty list.
  for (uint32_t i = 0; i < count; ++i) {
    bool ok = EffectTypeOf(effects[i].effectClass, &types[i]);
    if (results) results[i] = ok ? SOUND_FX_LOCATED : SOUND_FX_UNKNOWN;
    known = known && ok;
  }
  if (!known) return SOUND_ERR_GENERIC;
  return chain_.SetEffects(types, count) < 0 ? SOUND_ERR_GENERIC : SOUND_OK;
}

int32_t StreamSoundBuffer::GetObjectInPath(const SoundGuid& effectClass, uint32_t index,
                                           const SoundGuid& iface, void** object) {
  if (!object) return SOUND_ERR_GENERIC;
  EffectType type;
  if (!EffectTypeOf(effectClass, &type)) return SOUND_ERR_GENERIC;
  // The position is the chain index of the index-th effect of this type. With the program's chain,
  // the reverb is at 0 and the compressor at 1, so their objects come from those slots.
  int32_t position = chain_.FindEffect(type, index);
  if (position < 0) return SOUND_ERR_GENERIC;
  if (type == EFFECT_REVERB && iface == SOUND_FX_IID_REVERB) {
    *object = static_cast<SoundReverbFx*>(&reverbObjects_[position]);
    return SOUND_OK;
  }
  // The interface must match the class; asking the reverb class for the compressor interface
  // fails.
  if (type == EFFECT_COMPRESSOR && iface == SOUND_FX_IID_COMPRESSOR) {
    *object = static_cast<SoundCompressorFx*>(&compressorObjects_[position]);
    return SOUND_OK;
  }
  return SOUND_ERR_GENERIC;
}

// The object acts on whatever effect the chain holds at its fixed position. After a new SetFX, the
// same object reaches the new effect there, and the chain's own check decides whether the call
// fails.
int32_t StreamSoundBuffer::ReverbObject::SetAllParameters(const ReverbParams* params) {
  if (!params) return SOUND_ERR_GENERIC;
  return owner->chain_.SetReverbParams(position, *params) < 0 ? SOUND_ERR_GENERIC : SOUND_OK;
}

int32_t StreamSoundBuffer::ReverbObject::GetAllParameters(ReverbParams* params) {
  if (!params) return SOUND_ERR_GENERIC;
  return owner->chain_.GetReverbParams(position, params) < 0 ? SOUND_ERR_GENERIC : SOUND_OK;
}

int32_t StreamSoundBuffer::CompressorObject::SetAllParameters(const CompressorParams* params) {
  if (!params) return SOUND_ERR_GENERIC;
  return owner->chain_.SetCompressorParams(position, *params) < 0 ? SOUND_ERR_GENERIC : SOUND_OK;
}

int32_t StreamSoundBuffer::CompressorObject::GetAllParameters(CompressorParams* params) {
  if (!params) return SOUND_ERR_GENERIC;
  return owner->chain_.GetCompressorParams(position, params) < 0 ? SOUND_ERR_GENERIC : SOUND_OK;
}
