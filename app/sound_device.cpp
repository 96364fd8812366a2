// The program's sound output device and its effects chain: see sound_device.h.
#include "app/sound_device.h"

#include <cstdio>

// OpenDeviceBuffer fills the device and buffer through the pointers passed to it, and
// SetProgramEffects fills both effect pointers.
SoundOutput* soundDevice = nullptr;
FxSoundBuffer* soundBuffer = nullptr;
SoundCompressorFx* compressorEffect = nullptr;
SoundReverbFx* reverbEffect = nullptr;

int32_t (*soundOutputCreate)(SoundOutput** device) = CreateSoundOutput;
void (*effectObjectsInit)() = InitializeEffectObjects;

namespace {
char deviceError[512] = "";
}  // namespace

const char* SoundDeviceError() { return deviceError; }

int32_t OpenSoundDevice(void* window) {
  // Cleared first, so that after a success SoundDeviceError returns "" and not an earlier reason.
  deviceError[0] = '\0';
  return OpenDeviceBuffer(soundOutputCreate, window, &soundDevice, &soundBuffer, deviceError,
                          sizeof deviceError);
}

int32_t SetupEffects(FxSoundBuffer* buffer) {
  if (buffer->Stop() < 0) return -1;
  buffer->SetFX(0, nullptr, nullptr);  // clears any chain
  effectObjectsInit();
  // On failure this returns before Play, so the buffer stays stopped.
  if (SetProgramEffects(*buffer, &compressorEffect, &reverbEffect) < 0) return -1;
  buffer->Play(SOUND_PLAY_LOOPING);
  return 0;
}
