// The player's sound buffer over a DirectSound 8 secondary buffer: every operation is the
// buffer's own, and its results (HRESULTs, negative on failure, DSERR_BUFFERLOST among
// them) are passed on unchanged.
#pragma once
#include <cstdint>

#include "platform/sound_buffer.h"

struct IDirectSoundBuffer8;

class DirectSoundBuffer : public SoundBuffer {
 public:
  // Borrows `buffer`, which must outlive this object; nothing is released here.
  explicit DirectSoundBuffer(IDirectSoundBuffer8* buffer) : buffer_(buffer) {}

  int32_t GetCurrentPosition(uint32_t* playCursor) override;
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) override;
  int32_t Unlock(void* region, uint32_t regionBytes) override;
  int32_t Play(uint32_t flags) override;
  int32_t Stop() override;
  int32_t SetCurrentPosition(uint32_t position) override;
  int32_t Restore() override;

 private:
  IDirectSoundBuffer8* buffer_;
};
