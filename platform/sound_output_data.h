// The program's sound output as data, read by every platform's set-up, the offline
// renderers and the tests: the stream format, the looping buffer's description, the two
// effect descriptions in chain order (the reverb, then the compressor) and their
// parameters. A Windows build hands the same values to DirectSound field by field.
#pragma once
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
