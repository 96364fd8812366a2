// A sound buffer consumed by a pull callback: whoever drives the output (a device's audio
// thread, or a test) calls Render for each block; Render reads the ring at the play cursor,
// runs the effects chain and advances the cursor. A stopped buffer renders silence and its
// cursor stays put.
//
// Threads: the render thread calls GetCurrentPosition, Lock, Unlock and Restore; the
// controlling thread Play, Stop, SetCurrentPosition, SetFX and GetObjectInPath (the render
// thread also Stop and SetCurrentPosition); one audio thread calls Render. Render never
// allocates, locks or waits.
//
// Hand-over of the ring: the cursor and the play state are one atomic word; the callback
// publishes each advance with release and GetCurrentPosition reads it with acquire, so a
// segment the render thread refills after the cursor has left it was read before. The ring
// itself is a ring of atomic 32-bit frames: Lock hands out a private copy of the region and
// Unlock stores it back and bumps an atomic counter with release, which Render reads with
// acquire before it reads the ring. A refill that lands on the frames being read (a render
// thread that fell a whole ring behind) gives a mix of old and new frames, never a race.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/effects/effects_chain.h"
#include "platform/sound_output.h"

class StreamSoundBuffer : public FxSoundBuffer {
 public:
  StreamSoundBuffer();
  ~StreamSoundBuffer() override;
  StreamSoundBuffer(const StreamSoundBuffer&) = delete;
  StreamSoundBuffer& operator=(const StreamSoundBuffer&) = delete;

  int32_t GetCurrentPosition(uint32_t* playCursor) override;
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) override;
  int32_t Unlock(void* region, uint32_t regionBytes) override;
  // Only looping play is offered; Play without SOUND_PLAY_LOOPING fails.
  int32_t Play(uint32_t flags) override;
  int32_t Stop() override;
  int32_t SetCurrentPosition(uint32_t position) override;
  int32_t Restore() override;

  int32_t SetFX(uint32_t count, const SoundEffectDesc* effects, uint32_t* results) override;
  int32_t GetObjectInPath(const SoundGuid& effectClass, uint32_t index, const SoundGuid& iface,
                          void** object) override;

  // The callback: fills `frames` interleaved stereo frames of `out`.
  void Render(int16_t* out, uint32_t frames);

  bool IsPlaying() const;
  // Frames rendered while playing since the buffer was made.
  uint64_t FramesPlayed() const { return framesPlayed_.load(std::memory_order_acquire); }
  const EffectsChain& Chain() const { return chain_; }

 protected:
  // Moves the cursor on by `frames` while playing, without reading the ring: time that
  // passes with no output to fill.
  void Skip(uint32_t frames);

 private:
  struct ReverbObject final : SoundReverbFx {
    StreamSoundBuffer* owner = nullptr;
    uint32_t position = 0;
    int32_t SetAllParameters(const ReverbParams* params) override;
    int32_t GetAllParameters(ReverbParams* params) override;
  };
  struct CompressorObject final : SoundCompressorFx {
    StreamSoundBuffer* owner = nullptr;
    uint32_t position = 0;
    int32_t SetAllParameters(const CompressorParams* params) override;
    int32_t GetAllParameters(CompressorParams* params) override;
  };

  static constexpr uint32_t RING_FRAMES = SOUND_BUFFER_BYTES / 4;

  // Bit 31: playing; bits 0..13: the cursor's frame.
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> unlocks_{0};
  std::atomic<uint64_t> framesPlayed_{0};
  EffectsChain chain_;
  ReverbObject reverbObjects_[EFFECTS_MAX];
  CompressorObject compressorObjects_[EFFECTS_MAX];
  std::atomic<uint32_t> ring_[RING_FRAMES];
  uint32_t mirror_[RING_FRAMES];  // what Lock hands out; the render thread's alone
};
