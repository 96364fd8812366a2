// The program's sound output: the default device, one looping streaming buffer of 65536
// bytes of 48000 Hz 16-bit stereo, and on it a reverb followed by a compressor, all as
// platform/sound_output_data.h describes them.
//
// Both functions run on the main thread at start-up, before the player starts.
#pragma once
#include <cstdint>

#include "platform/sound_output.h"
#include "platform/sound_output_data.h"

// Kept for the life of the process, never released.
extern SoundOutput* soundDevice;
extern FxSoundBuffer* soundBuffer;
extern SoundCompressorFx* compressorEffect;
extern SoundReverbFx* reverbEffect;

// How OpenSoundDevice reaches the default device, and how SetupEffects prepares the thread
// for effect objects: CreateSoundOutput and InitializeEffectObjects unless replaced (tests).
extern int32_t (*soundOutputCreate)(SoundOutput** device);
extern void (*effectObjectsInit)();

// Opens the default device (the window is where the device would attach to) and creates
// soundBuffer. Returns 0, or -1 with the reason in SoundDeviceError().
int32_t OpenSoundDevice(void* window);

// Sets the chain on the buffer (the reverb, then the compressor, with reverbParams and
// compressorParams) and leaves the buffer playing in a loop. Returns 0, or -1 at the first
// failing step, the buffer then left stopped.
int32_t SetupEffects(FxSoundBuffer* buffer);

// Why OpenSoundDevice failed last ("" when it did not).
const char* SoundDeviceError();
