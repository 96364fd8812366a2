// The effects chain: 16-bit blocks through the effects in float and back with saturation.
#include "platform/effects/effects_chain.h"

#include <chrono>
#include <cmath>
#include <new>
#include <thread>
#include <utility>

namespace {

// Clamps before rounding so that std::lrint only sees values that fit in int16_t: 40000.0 gives
// 32767 and -40000.0 gives -32768. NaN fails both comparisons and is caught by the third test. In
// the default rounding mode a tie rounds to even, so -1.5 gives -2.
int16_t Saturate(float v) {
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (!(v == v)) return 0;  // NaN cannot come out of finite input; keep it silent anyway
  return static_cast<int16_t>(std::lrint(v));
}

}  // namespace

EffectsChain::EffectsChain() = default;
EffectsChain::~EffectsChain() = default;

// Returns only after this caller's exchange saw false, so the flag is left true and owned by the
// caller, who must clear it with a release store.
void EffectsChain::Acquire(std::atomic<bool>& flag) {
  // Only the control thread waits; the audio thread holds a flag for at most one block.
  while (flag.exchange(true, std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int32_t EffectsChain::SetEffects(const EffectType* types, uint32_t count) {
  if (count > EFFECTS_MAX || (count > 0 && types == nullptr)) return -1;
  // Every slot is built here, not only the first count, so the swap below resets unused slots to
  // empty effects and default-constructed parameters.
  Slot fresh[EFFECTS_MAX];
  for (uint32_t i = 0; i < count; ++i) {
    fresh[i].type = types[i];
    if (types[i] == EFFECT_REVERB)
      fresh[i].reverb.reset(new (std::nothrow) Reverb);
    else if (types[i] == EFFECT_COMPRESSOR)
      fresh[i].compressor.reset(new (std::nothrow) Compressor);
    else
      return -1;
    // A failed nothrow allocation returns -1 before the chain is touched; the unique_ptrs in fresh
    // free any effects already made.
    if (!fresh[i].reverb && !fresh[i].compressor) return -1;
  }

  Acquire(chainBusy_);  // no block in progress from here on, nor a hand-over of parameters
  for (uint32_t i = 0; i < EFFECTS_MAX; ++i) {
    std::swap(slots_[i], fresh[i]);
    // Values still pending were meant for the old effects, so they are dropped. The stored
    // reverbParams and compressorParams come from fresh, so they hold defaults that match the new
    // effects.
    pending_[i].set = false;
  }
  count_ = count;
  chainBusy_.store(false, std::memory_order_release);
  return 0;  // the old effects are released here, outside the chain's hold
}

uint32_t EffectsChain::GetEffects(EffectType* types) const {
  if (types)
    for (uint32_t i = 0; i < count_; ++i) types[i] = slots_[i].type;
  return count_;
}

// The index is counted down at each match of the type. With {REVERB, REVERB} and index 1, the
// first match sees 1 and leaves 0, and the second returns position 1.
int32_t EffectsChain::FindEffect(EffectType type, uint32_t index) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (slots_[i].type == type && index-- == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t EffectsChain::SetReverbParams(uint32_t position, const ReverbParams& params) {
  if (position >= count_ || slots_[position].type != EFFECT_REVERB) return -1;
  if (!Reverb::IsValid(params)) return -1;
  // Checked before storing, so the Get call returns the last accepted values. The copy for the
  // audio thread goes into pending_ under paramsBusy_.
  slots_[position].reverbParams = params;
  Acquire(paramsBusy_);
  pending_[position].reverb = params;
  pending_[position].set = true;
  paramsBusy_.store(false, std::memory_order_release);
  return 0;
}

int32_t EffectsChain::GetReverbParams(uint32_t position, ReverbParams* params) const {
  if (position >= count_ || slots_[position].type != EFFECT_REVERB) return -1;
  *params = slots_[position].reverbParams;
  return 0;
}

int32_t EffectsChain::SetCompressorParams(uint32_t position, const CompressorParams& params) {
  if (position >= count_ || slots_[position].type != EFFECT_COMPRESSOR) return -1;
  if (!Compressor::IsValid(params)) return -1;
  slots_[position].compressorParams = params;
  Acquire(paramsBusy_);
  pending_[position].compressor = params;
  pending_[position].set = true;
  paramsBusy_.store(false, std::memory_order_release);
  return 0;
}

int32_t EffectsChain::GetCompressorParams(uint32_t position, CompressorParams* params) const {
  if (position >= count_ || slots_[position].type != EFFECT_COMPRESSOR) return -1;
  *params = slots_[position].compressorParams;
  return 0;
}

void EffectsChain::TakePendingParams() {
  // A hand-over in progress is taken at the next block instead of waiting for it.
  if (paramsBusy_.exchange(true, std::memory_order_acquire)) return;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!pending_[i].set) continue;
    if (slots_[i].reverb) slots_[i].reverb->SetAllParameters(pending_[i].reverb);
    if (slots_[i].compressor) slots_[i].compressor->SetAllParameters(pending_[i].compressor);
    pending_[i].set = false;
  }
  paramsBusy_.store(false, std::memory_order_release);
}

void EffectsChain::Process(const int16_t* in, int16_t* out, uint32_t frames) {
  const bool held = !chainBusy_.exchange(true, std::memory_order_acquire);
  if (held) TakePendingParams();
  // The audio is still converted to float and back. Whole 16-bit values survive Saturate
  // unchanged, so the output equals the input.
  const uint32_t count = held ? count_ : 0;  // the chain is being replaced: pass unchanged
  while (frames > 0) {
    // The work is split into chunks that fit left_ and right_: 2500 frames run as 1024, 1024 and
    // 452.
    const uint32_t n = frames < EFFECTS_BLOCK_FRAMES ? frames : EFFECTS_BLOCK_FRAMES;
    for (uint32_t i = 0; i < n; ++i) {
      left_[i] = in[2 * i];
      right_[i] = in[2 * i + 1];
    }
    for (uint32_t e = 0; e < count; ++e) {
      if (slots_[e].reverb) slots_[e].reverb->Process(left_, right_, n);
      if (slots_[e].compressor) slots_[e].compressor->Process(left_, right_, n);
    }
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = Saturate(left_[i]);
      out[2 * i + 1] = Saturate(right_[i]);
    }
    in += 2 * n;
    out += 2 * n;
    frames -= n;
  }
  // Only a call that took the flag clears it, so a SetEffects hold is never released here.
  if (held) chainBusy_.store(false, std::memory_order_release);
}
