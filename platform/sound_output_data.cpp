// The program's sound output as data; see sound_output_data.h.
#include "platform/sound_output_data.h"

#include "platform/effects/effects_chain.h"

const SoundFormat soundFormat = {
    SOUND_FORMAT_PCM,   // PCM
    2,                  // channels
    SOUND_SAMPLE_RATE,  // frames per second
    192000,             // bytes per second
    4,                  // bytes per frame
    16,                 // bits per sample
    0,                  // no extra format bytes
};

const SoundBufferDesc soundBufferDesc = {
    36,  // the record's size in its 32-bit layout
    // Accepts effects, keeps playing in the background, reports an exact play cursor.
    SOUND_CAPS_CTRLFX | SOUND_CAPS_STICKYFOCUS | SOUND_CAPS_GLOBALFOCUS |
        SOUND_CAPS_GETCURRENTPOSITION2,
    SOUND_BUFFER_BYTES,  // 16384 frames, 341.3 ms
    0,
    &soundFormat,
    SOUND_GUID_NULL,
};

const SoundEffectDesc reverbEffectDesc = {32, 0, SOUND_FX_CLASS_REVERB, 0, 0};
const SoundEffectDesc compressorEffectDesc = {32, 0, SOUND_FX_CLASS_COMPRESSOR, 0, 0};

const ReverbParams reverbParams = {
    0.0f,     // input gain, dB
    -20.0f,   // reverb mix, dB
    3000.0f,  // reverb time, ms
    0.001f,   // high-frequency reverb time ratio
};

const CompressorParams compressorParams = {
    8.0f,    // gain, dB
    1.0f,    // attack, ms
    200.0f,  // release, ms
    -22.0f,  // threshold, dB
    2.0f,    // ratio
    4.0f,    // predelay, ms
};

int32_t SetProgramEffects(EffectsChain& chain) {
  const EffectType types[2] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  if (chain.SetEffects(types, 2) < 0) return -1;
  if (chain.SetReverbParams(0, reverbParams) < 0) return -1;
  return chain.SetCompressorParams(1, compressorParams);
}

int32_t SetProgramEffects(FxSoundBuffer& buffer, SoundCompressorFx** compressor,
                          SoundReverbFx** reverb) {
  uint32_t results[2];
  if (buffer.SetFX(1, &compressorEffectDesc, results) < 0) return -1;
  const SoundEffectDesc chain[2] = {reverbEffectDesc, compressorEffectDesc};
  if (buffer.SetFX(2, chain, results) < 0) return -1;

  void* object = nullptr;
  if (buffer.GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR, &object) < 0)
    return -1;
  auto* compressorObject = static_cast<SoundCompressorFx*>(object);
  compressorObject->SetAllParameters(&compressorParams);
  if (compressor != nullptr) *compressor = compressorObject;

  if (buffer.GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_REVERB, &object) < 0) return -1;
  auto* reverbObject = static_cast<SoundReverbFx*>(object);
  reverbObject->SetAllParameters(&reverbParams);
  if (reverb != nullptr) *reverb = reverbObject;
  return 0;
}
