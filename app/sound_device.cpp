// The program's sound output device and its effects chain: see sound_device.h.
#include "app/sound_device.h"

#include <cstdio>

SoundOutput* soundDevice = nullptr;
FxSoundBuffer* soundBuffer = nullptr;
SoundCompressorFx* compressorEffect = nullptr;
SoundReverbFx* reverbEffect = nullptr;

int32_t (*soundOutputCreate)(SoundOutput** device) = CreateSoundOutput;
void (*effectObjectsInit)() = InitializeEffectObjects;

namespace {
char deviceError[512] = "";

// What the output layer said about its last failure, or a plain fallback.
const char* OutputReason() {
  const char* reason = SoundDeviceFailure();
  return reason && *reason ? reason : "no reason given";
}
}  // namespace

const char* SoundDeviceError() { return deviceError; }

int32_t OpenSoundDevice(void* window) {
  deviceError[0] = '\0';
  if (soundOutputCreate(&soundDevice) < 0) {
    std::snprintf(deviceError, sizeof deviceError, "cannot open the sound device: %s",
                  OutputReason());
    return -1;
  }
  if (soundDevice->SetCooperativeLevel(window, SOUND_COOPERATIVE_EXCLUSIVE) < 0) {
    std::snprintf(deviceError, sizeof deviceError, "the sound device refused the program");
    return -1;
  }
  if (soundDevice->CreateSoundBuffer(&soundBufferDesc, &soundBuffer) < 0) {
    std::snprintf(deviceError, sizeof deviceError, "cannot create the sound buffer: %s",
                  OutputReason());
    return -1;
  }
  return 0;
}

int32_t SetupEffects(FxSoundBuffer* buffer) {
  if (buffer->Stop() < 0) return -1;
  buffer->SetFX(0, nullptr, nullptr);  // clears any chain
  effectObjectsInit();
  if (SetProgramEffects(*buffer, &compressorEffect, &reverbEffect) < 0) return -1;
  buffer->Play(SOUND_PLAY_LOOPING);
  return 0;
}
