// The sound output on DirectSound 8, behind the same seam as every other back-end: the
// device as a SoundOutput, its secondary buffer as an FxSoundBuffer, and the reverb and
// compressor objects as the seam's effect objects. The seam's records (format, buffer and
// effect descriptions, parameters) are handed to DirectSound field by field; its results
// (HRESULTs, negative on failure, DSERR_BUFFERLOST among them) come back unchanged.
#pragma once
#include <cstdint>

#include "platform/sound_output.h"

struct IDirectSound8;

// The program's sound output over `device`, which is kept and never released. A test
// passes a stand-in device here; CreateSoundOutput passes DirectSound's default device.
SoundOutput* WrapDirectSound(IDirectSound8* device);
