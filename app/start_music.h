// The start sequence: module preparation, the sound device, its effects chain, then the
// song from the program's resources. The steps are passed in, so that tests can watch
// their order and make any of them fail.
#pragma once
#include <cstdint>

struct SoundBuffer;
struct FxSoundBuffer;

struct StartSteps {
  void (*prepareModule)();
  int32_t (*openSoundDevice)(void* window);
  int32_t (*setupEffects)(FxSoundBuffer* buffer);
  int32_t (*playSong)(const void* song, uintptr_t moduleOrSize, uint32_t flags, SoundBuffer* buffer);
  FxSoundBuffer* const* soundBuffer;  // where openSoundDevice leaves the buffer
  const void* resources;              // the module whose resources hold the song
  uint32_t songId;                    // the song's resource id
};

// Runs the steps in order. Returns 0 once playback was started (whether or not the effects
// were set and the song started), -1 when the sound device was not opened; then nothing
// after the device step has run.
int32_t StartMusic(void* window, const StartSteps& steps);
