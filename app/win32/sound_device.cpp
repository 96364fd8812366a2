// The Windows program's sound output device and its effects chain.
#include "app/win32/sound_device.h"

#include <objbase.h>

const WAVEFORMATEX soundFormat = {
    WAVE_FORMAT_PCM,  // wFormatTag
    2,                // nChannels
    48000,            // nSamplesPerSec
    192000,           // nAvgBytesPerSec
    4,                // nBlockAlign
    16,               // wBitsPerSample
    0,                // cbSize
};

// The record sizes are those of this build's layout: 40 bytes each for a 64-bit program,
// whose pointers and pointer-sized reserved fields are 8 bytes wide.
const DSBUFFERDESC soundBufferDesc = {
    sizeof(DSBUFFERDESC),
    // Accepts effects, keeps playing in the background, reports an exact play cursor.
    DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
    65536,  // 16384 frames, 341.3 ms
    0,
    const_cast<WAVEFORMATEX*>(&soundFormat),
    GUID_NULL,
};

const DSEFFECTDESC reverbEffectDesc = {sizeof(DSEFFECTDESC), 0, GUID_DSFX_WAVES_REVERB, 0, 0};
const DSEFFECTDESC compressorEffectDesc = {sizeof(DSEFFECTDESC), 0,
                                           GUID_DSFX_STANDARD_COMPRESSOR, 0, 0};

const DSFXWavesReverb reverbParams = {
    0.0f,     // fInGain, dB
    -20.0f,   // fReverbMix, dB
    3000.0f,  // fReverbTime, ms
    0.001f,   // fHighFreqRTRatio
};

const DSFXCompressor compressorParams = {
    8.0f,    // fGain, dB
    1.0f,    // fAttack, ms
    200.0f,  // fRelease, ms
    -22.0f,  // fThreshold, dB
    2.0f,    // fRatio
    4.0f,    // fPredelay, ms
};

IDirectSound8* soundDevice = nullptr;
IDirectSoundBuffer8* soundBuffer = nullptr;
IDirectSoundFXCompressor8* compressorEffect = nullptr;
IDirectSoundFXWavesReverb8* reverbEffect = nullptr;

int32_t OpenSoundDevice(HWND window) {
  if (FAILED(DirectSoundCreate8(nullptr, &soundDevice, nullptr))) return -1;
  if (FAILED(soundDevice->SetCooperativeLevel(window, DSSCL_EXCLUSIVE))) return -1;
  IDirectSoundBuffer* created = nullptr;
  if (FAILED(soundDevice->CreateSoundBuffer(&soundBufferDesc, &created, nullptr))) return -1;
  // SetFX and GetObjectInPath are the 8 interface's; the device hands out the older one.
  HRESULT result = created->QueryInterface(IID_IDirectSoundBuffer8,
                                           reinterpret_cast<void**>(&soundBuffer));
  created->Release();
  return FAILED(result) ? -1 : 0;
}

int32_t SetupEffects(IDirectSoundBuffer8* buffer) {
  if (FAILED(buffer->Stop())) return -1;
  buffer->SetFX(0, nullptr, nullptr);  // clears any chain
  CoInitialize(nullptr);
  DWORD results[2];
  DSEFFECTDESC compressorOnly = compressorEffectDesc;
  if (FAILED(buffer->SetFX(1, &compressorOnly, results))) return -1;
  DSEFFECTDESC chain[2] = {reverbEffectDesc, compressorEffectDesc};
  if (FAILED(buffer->SetFX(2, chain, results))) return -1;

  if (FAILED(buffer->GetObjectInPath(GUID_DSFX_STANDARD_COMPRESSOR, 0,
                                     IID_IDirectSoundFXCompressor8,
                                     reinterpret_cast<void**>(&compressorEffect)))) {
    return -1;
  }
  compressorEffect->SetAllParameters(&compressorParams);
  if (FAILED(buffer->GetObjectInPath(GUID_DSFX_WAVES_REVERB, 0, IID_IDirectSoundFXWavesReverb8,
                                     reinterpret_cast<void**>(&reverbEffect)))) {
    return -1;
  }
  reverbEffect->SetAllParameters(&reverbParams);
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  return 0;
}
