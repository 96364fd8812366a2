// A sound buffer that does nothing, for tests where the start sequence only hands the
// buffer on: it never plays, refuses locks, and accepts effects without making any.
#pragma once
#include "platform/sound_output.h"

struct IdleBuffer final : FxSoundBuffer {
  int32_t GetCurrentPosition(uint32_t* cursor) override { return *cursor = 0; }
  int32_t Lock(uint32_t, uint32_t, void**, uint32_t*) override { return -1; }
  int32_t Unlock(void*, uint32_t) override { return -1; }
  int32_t Play(uint32_t) override { return 0; }
  int32_t Stop() override { return 0; }
  int32_t SetCurrentPosition(uint32_t) override { return 0; }
  int32_t Restore() override { return 0; }
  int32_t SetFX(uint32_t, const SoundEffectDesc*, uint32_t*) override { return 0; }
  int32_t GetObjectInPath(const SoundGuid&, uint32_t, const SoundGuid&, void**) override {
    return -1;
  }
};
