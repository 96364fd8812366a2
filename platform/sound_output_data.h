// The program's sound output as data, read by every platform's set-up, the offline
// renderers and the tests: the stream format, the looping buffer's description, the two
// effect descriptions in chain order (the reverb, then the compressor) and their
// parameters. A Windows build hands the same values to DirectSound field by field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sound_output.h"

class EffectsChain;

extern const SoundFormat soundFormat;
extern const SoundBufferDesc soundBufferDesc;
extern const SoundEffectDesc reverbEffectDesc;
extern const SoundEffectDesc compressorEffectDesc;
extern const ReverbParams reverbParams;
extern const CompressorParams compressorParams;

// Puts the program's chain on an offline chain: the reverb, then the compressor, with the
// parameters above. Returns 0, or -1 when the chain refused them.
int32_t SetProgramEffects(EffectsChain& chain);

// Puts the program's chain on a stopped device buffer whose thread is ready for effect
// objects: the compressor alone first, then the reverb and the compressor, then each
// effect's parameters (their results are not looked at). The effect objects are handed
// out when asked for. Returns 0, or -1 at the first failing SetFX or GetObjectInPath.
int32_t SetProgramEffects(FxSoundBuffer& buffer, SoundCompressorFx** compressor = nullptr,
                          SoundReverbFx** reverb = nullptr);

// The one way a device output is opened: the device made by `create` (CreateSoundOutput,
// or a test's stand-in), shared as the program shares it with `window` (null where there is
// none), and the looping buffer of soundBufferDesc on it. Returns 0, or -1 with what failed
// and the device's reason in `error`. A device made before a later step failed is left in
// *device for the caller to keep or delete.
int32_t OpenDeviceBuffer(int32_t (*create)(SoundOutput** device), void* window,
                         SoundOutput** device, FxSoundBuffer** buffer, char* error,
                         size_t errorBytes);
