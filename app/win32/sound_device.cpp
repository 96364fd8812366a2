// The Windows program's sound output device and its effects chain.
#include "app/win32/sound_device.h"

#include <objbase.h>

namespace {

// The shared descriptions in DirectSound's own records.
const WAVEFORMATEX directSoundFormat = {
    soundFormat.formatTag,     soundFormat.channels,   soundFormat.samplesPerSec,
    soundFormat.avgBytesPerSec, soundFormat.blockAlign, soundFormat.bitsPerSample,
    soundFormat.extraBytes,
};

// Copies the shared GUID record field by field into Windows' GUID, the eight Data4 bytes one at a
// time, so the two layouts need not match.
GUID ToGuid(const SoundGuid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

// dwSize is DirectSound's own record size rather than the shared record's; flags, effect class and
// both reserved fields pass through unchanged.
DSEFFECTDESC ToDirectSound(const SoundEffectDesc& d) {
  return {sizeof(DSEFFECTDESC), d.flags, ToGuid(d.effectClass), d.reserved1, d.reserved2};
}

// The casts to DSFXCompressor and DSFXWavesReverb at the SetAllParameters calls below read the
// shared parameter records as DirectSound's, so a size mismatch stops the build.
static_assert(sizeof(DSFXWavesReverb) == sizeof(ReverbParams), "the reverb's parameters are four floats");
static_assert(sizeof(DSFXCompressor) == sizeof(CompressorParams), "the compressor's parameters are six floats");

}  // namespace

IDirectSound8* soundDevice = nullptr;
IDirectSoundBuffer8* soundBuffer = nullptr;
IDirectSoundFXCompressor8* compressorEffect = nullptr;
IDirectSoundFXWavesReverb8* reverbEffect = nullptr;

int32_t OpenSoundDevice(HWND window) {
  if (FAILED(DirectSoundCreate8(nullptr, &soundDevice, nullptr))) return -1;
  if (FAILED(soundDevice->SetCooperativeLevel(window, DSSCL_EXCLUSIVE))) return -1;
  // The record sizes are those of this build's layout: 40 bytes for a 64-bit program.
  DSBUFFERDESC desc = {sizeof(DSBUFFERDESC), soundBufferDesc.flags, soundBufferDesc.bufferBytes,
                       soundBufferDesc.reserved, const_cast<WAVEFORMATEX*>(&directSoundFormat),
                       ToGuid(soundBufferDesc.algorithm3d)};
  // created is released once QueryInterface has either given soundBuffer its own reference or
  // failed, so no reference to the older interface is left behind.
  IDirectSoundBuffer* created = nullptr;
  if (FAILED(soundDevice->CreateSoundBuffer(&desc, &created, nullptr))) return -1;
  // SetFX and GetObjectInPath are the 8 interface's; the device hands out the older one.
  HRESULT result = created->QueryInterface(IID_IDirectSoundBuffer8,
                                           reinterpret_cast<void**>(&soundBuffer));
  created->Release();
  return FAILED(result) ? -1 : 0;
}

int32_t SetupEffects(IDirectSoundBuffer8* buffer) {
  if (FAILED(buffer->Stop())) return -1;
  buffer->SetFX(0, nullptr, nullptr);  // clears any chain
  // Comes before the first SetFX that names effects, because DirectSound creates the effect
  // objects through COM.
  CoInitialize(nullptr);
  DWORD results[2];
  DSEFFECTDESC compressorOnly = ToDirectSound(compressorEffectDesc);
  if (FAILED(buffer->SetFX(1, &compressorOnly, results))) return -1;
  DSEFFECTDESC chain[2] = {ToDirectSound(reverbEffectDesc), ToDirectSound(compressorEffectDesc)};
  if (FAILED(buffer->SetFX(2, chain, results))) return -1;

  // Index 0 is the first effect of that class in the chain; each class appears once, so it is the
  // only one.
  if (FAILED(buffer->GetObjectInPath(ToGuid(compressorEffectDesc.effectClass), 0,
                                     IID_IDirectSoundFXCompressor8,
                                     reinterpret_cast<void**>(&compressorEffect)))) {
    return -1;
  }
  compressorEffect->SetAllParameters(reinterpret_cast<const DSFXCompressor*>(&compressorParams));
  if (FAILED(buffer->GetObjectInPath(ToGuid(reverbEffectDesc.effectClass), 0, IID_IDirectSoundFXWavesReverb8,
                                     reinterpret_cast<void**>(&reverbEffect)))) {
    return -1;
  }
  reverbEffect->SetAllParameters(reinterpret_cast<const DSFXWavesReverb*>(&reverbParams));
  // The first two arguments (reserved and priority) must be 0 here; looping makes playback wrap at
  // the buffer's end.
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  return 0;
}
