// A chain of up to two effects (reverb, compressor) in a given order, run on blocks of
// 16-bit interleaved stereo: the samples go to float in 16-bit scale, pass the effects in
// order, and come back to 16 bits rounded to nearest and saturated (never wrapped).
//
// Threads: one controlling thread configures the chain (SetEffects, Set...Params); one
// audio thread runs Process, for example a device callback. They may overlap:
// - Process never allocates, locks or waits. It holds the chain for the length of a block.
// - SetEffects allocates the new effects first, then waits (sleeping) until no block is in
//   progress before swapping them in. A block that starts during the swap passes unchanged.
// - Set...Params hands the values over; the effect takes them at the start of the next
//   block Process runs, so a parameter change never skips the effects. Get...Params
//   returns the values last set.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/effects/compressor.h"
#include "platform/effects/reverb.h"

enum EffectType : uint32_t { EFFECT_REVERB = 1, EFFECT_COMPRESSOR = 2 };

constexpr uint32_t EFFECTS_MAX = 2;
constexpr uint32_t EFFECTS_BLOCK_FRAMES = 1024;  // Process works in chunks of this many frames

class EffectsChain {
 public:
  EffectsChain();
  ~EffectsChain();
  EffectsChain(const EffectsChain&) = delete;
  EffectsChain& operator=(const EffectsChain&) = delete;

  // Replaces the chain by fresh effects of the given types, in order, with their default
  // parameters; count 0 clears it. Returns 0, or -1 (leaving the chain as it was) when
  // count exceeds EFFECTS_MAX or a type is unknown.
  int32_t SetEffects(const EffectType* types, uint32_t count);

  // Number of effects and their types in order (types may be null).
  uint32_t GetEffects(EffectType* types) const;

  // Position in the chain of the index-th effect of that type, or -1 when there is none.
  int32_t FindEffect(EffectType type, uint32_t index) const;

  // Parameters of the effect at `position`. Set returns -1 when that effect is not of the
  // type or a value is out of range (the old values stay); Get returns -1 on a wrong type.
  int32_t SetReverbParams(uint32_t position, const ReverbParams& params);
  int32_t GetReverbParams(uint32_t position, ReverbParams* params) const;
  int32_t SetCompressorParams(uint32_t position, const CompressorParams& params);
  int32_t GetCompressorParams(uint32_t position, CompressorParams* params) const;

  // Runs `frames` frames of interleaved stereo from `in` to `out` (which may be the same).
  void Process(const int16_t* in, int16_t* out, uint32_t frames);

 private:
  struct Slot {
    EffectType type = EFFECT_REVERB;
    std::unique_ptr<Reverb> reverb;
    std::unique_ptr<Compressor> compressor;
    ReverbParams reverbParams;          // last set (control thread)
    CompressorParams compressorParams;  // last set (control thread)
  };
  struct Pending {  // values handed to the audio thread, guarded by paramsBusy_
    bool set = false;
    ReverbParams reverb;
    CompressorParams compressor;
  };

  static void Acquire(std::atomic<bool>& flag);
  void TakePendingParams();  // with chainBusy_ held

  // Held by Process for a block and by SetEffects for the swap.
  std::atomic<bool> chainBusy_{false};
  // Held briefly by a parameter hand-over and by Process to take it.
  std::atomic<bool> paramsBusy_{false};

  uint32_t count_ = 0;  // written by the control thread with chainBusy_ held
  Slot slots_[EFFECTS_MAX];
  Pending pending_[EFFECTS_MAX];
  float left_[EFFECTS_BLOCK_FRAMES], right_[EFFECTS_BLOCK_FRAMES];
};
