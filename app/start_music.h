// The start sequence: module preparation, the sound device, its effects chain, then the
// song from the program's resources. The steps are passed in, so that tests can watch
// their order and make any of them fail.
#pragma once
#include <cstdint>
#include <string>

struct SoundBuffer;
struct FxSoundBuffer;

constexpr int32_t START_NO_DEVICE = -1;  // the sound device was not opened
constexpr int32_t START_NO_MODULE = -2;  // module preparation failed

struct StartSteps {
  // Returns 0, or a negative PREPARE_ reason (app/prepare_module.h).
  int32_t (*prepareModule)();
  int32_t (*openSoundDevice)(void* window);
  int32_t (*setupEffects)(FxSoundBuffer* buffer);
  int32_t (*playSong)(const void* song, uintptr_t moduleOrSize, uint32_t flags,
                      SoundBuffer* buffer);
  FxSoundBuffer* const* soundBuffer;  // where openSoundDevice leaves the buffer
  const void* resources;              // the module whose resources hold the song
  uint32_t songId;                    // the song's resource id
};

// Runs the steps in order. Returns 0 once playback was started (whether or not the effects
// were set and the song started); START_NO_MODULE when module preparation failed, with
// nothing after it run; START_NO_DEVICE when the sound device was not opened, with nothing
// after the device step run. *prepareResult (when not null) receives preparation's result.

int32_t StartMusic(void* window, const StartSteps& steps, int32_t* prepareResult = nullptr);

// What failed when StartMusic returned `started` (below 0), in one sentence without its
// full stop: module preparation's reason (prepareResult), or the sound device's
// (SoundDeviceError). Each program adds what to do in its own platform's words.
std::string StartFailureText(int32_t started, int32_t prepareResult);
