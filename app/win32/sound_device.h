// The Windows program's sound output: the default DirectSound 8 device, one looping
// secondary buffer of 65536 bytes of 48000 Hz 16-bit stereo, and on it DirectX's Waves
// reverb followed by its compressor. Both functions run on the main thread at start-up.
#pragma once
#include <cstdint>

#include <windows.h>
#include <dsound.h>

#include "platform/sound_output_data.h"

// Kept for the life of the process, never released.
extern IDirectSound8* soundDevice;
extern IDirectSoundBuffer8* soundBuffer;
extern IDirectSoundFXCompressor8* compressorEffect;
extern IDirectSoundFXWavesReverb8* reverbEffect;

// Creates soundDevice with exclusive cooperation for `window`, and soundBuffer. Returns 0,
// or -1 at the first failing step (the objects made before it are kept).
int32_t OpenSoundDevice(HWND window);

// Stops the buffer, sets the chain (reverb, then compressor) with their parameters, and
// leaves the buffer playing in a loop. Returns 0, or -1 at the first failing step with the
// buffer left stopped. The effects' own results for their parameters are not looked at.
int32_t SetupEffects(IDirectSoundBuffer8* buffer);
