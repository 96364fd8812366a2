// The sound output on DirectSound 8; see direct_sound_output.h.
#include "platform/win32/direct_sound_output.h"

#include <windows.h>  // first: the headers below build on its types

#include <dsound.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>

// These checks let every shared constant go to DirectSound unchanged.
static_assert(SOUND_PLAY_LOOPING == DSBPLAY_LOOPING, "the looping flag is DirectSound's");
static_assert(SOUND_ERR_BUFFERLOST == DSERR_BUFFERLOST, "a lost buffer is DirectSound's result");
static_assert(SOUND_COOPERATIVE_EXCLUSIVE == DSSCL_EXCLUSIVE,
              "the cooperative levels are DirectSound's");
static_assert(SOUND_CAPS_CTRLFX == DSBCAPS_CTRLFX &&
                  SOUND_CAPS_STICKYFOCUS == DSBCAPS_STICKYFOCUS &&
                  SOUND_CAPS_GLOBALFOCUS == DSBCAPS_GLOBALFOCUS &&
                  SOUND_CAPS_GETCURRENTPOSITION2 == DSBCAPS_GETCURRENTPOSITION2,
              "the buffer capabilities are DirectSound's");

namespace {

// All device and buffer objects share this one text of the latest failure. CreateSoundOutput
// empties it at its start, and SoundDeviceFailure returns it.
char lastError[128] = "";

// A failing HRESULT is negative and is returned as it is. A non-negative result passed in here is
// still reported as SOUND_ERR_GENERIC, so the caller always sees a failure.
int32_t Failed(const char* what, HRESULT result) {
  std::snprintf(lastError, sizeof lastError, "%s failed with DirectSound error 0x%08lX", what,
                static_cast<unsigned long>(result));
  return result < 0 ? static_cast<int32_t>(result) : SOUND_ERR_GENERIC;
}

// The two records match member for member; only the 8 trailing bytes need a block copy.
GUID ToGuid(const SoundGuid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  std::memcpy(out.Data4, g.data4, sizeof out.Data4);
  return out;
}

// The parameters are copied field by field in the order ReverbParams declares them. fx stays null
// until GetObjectInPath sets it.
class DirectSoundReverb final : public SoundReverbFx {
 public:
  IDirectSoundFXWavesReverb8* fx = nullptr;
  int32_t SetAllParameters(const ReverbParams* p) override {
    const DSFXWavesReverb d = {p->fInGain, p->fReverbMix, p->fReverbTime, p->fHighFreqRTRatio};
    return fx->SetAllParameters(&d);
  }
  int32_t GetAllParameters(ReverbParams* p) override {
    DSFXWavesReverb d;
    const HRESULT result = fx->GetAllParameters(&d);
    // The output record is written only on success, so *p is left untouched when the call fails.
    if (SUCCEEDED(result)) *p = {d.fInGain, d.fReverbMix, d.fReverbTime, d.fHighFreqRTRatio};
    return result;
  }
};

// This is the compressor's counterpart, with its six parameters in the order CompressorParams
// declares them.
class DirectSoundCompressor final : public SoundCompressorFx {
 public:
  IDirectSoundFXCompressor8* fx = nullptr;
  int32_t SetAllParameters(const CompressorParams* p) override {
    const DSFXCompressor d = {p->fGain,      p->fAttack, p->fRelease,
                              p->fThreshold, p->fRatio,  p->fPredelay};
    return fx->SetAllParameters(&d);
  }
  int32_t GetAllParameters(CompressorParams* p) override {
    DSFXCompressor d;
    const HRESULT result = fx->GetAllParameters(&d);
    // As with the reverb, the caller's record is left untouched when the call fails.
    if (SUCCEEDED(result))
      *p = {d.fGain, d.fAttack, d.fRelease, d.fThreshold, d.fRatio, d.fPredelay};
    return result;
  }
};

class DirectSoundFxBuffer final : public FxSoundBuffer {
 public:
  explicit DirectSoundFxBuffer(IDirectSoundBuffer8* buffer) : buffer_(buffer) {}

  int32_t GetCurrentPosition(uint32_t* playCursor) override {
    DWORD play = 0;
    const HRESULT result = buffer_->GetCurrentPosition(&play, nullptr);
    *playCursor = play;
    return result;
  }
  int32_t Lock(uint32_t offset, uint32_t bytes, void** region, uint32_t* regionBytes) override {
    // The player never asks across the end of the ring, so the second part stays empty.
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    const HRESULT result =
        buffer_->Lock(offset, bytes, region, &firstBytes, &second, &secondBytes, 0);
    *regionBytes = firstBytes;
    return result;
  }
  int32_t Unlock(void* region, uint32_t regionBytes) override {
    return buffer_->Unlock(region, regionBytes, nullptr, 0);
  }
  int32_t Play(uint32_t flags) override {
    return buffer_->Play(0, 0, flags & SOUND_PLAY_LOOPING ? DSBPLAY_LOOPING : 0);
  }
  int32_t Stop() override { return buffer_->Stop(); }
  int32_t SetCurrentPosition(uint32_t position) override {
    return buffer_->SetCurrentPosition(position);
  }
  int32_t Restore() override { return buffer_->Restore(); }

  // At most two effects fit the fixed arrays. Each record's size is this build's sizeof, not the
  // 32 stored in the description.
  int32_t SetFX(uint32_t count, const SoundEffectDesc* effects, uint32_t* results) override {
    if (count > EFFECTS) return SOUND_ERR_GENERIC;
    DSEFFECTDESC descs[EFFECTS] = {};
    DWORD located[EFFECTS] = {};
    for (uint32_t i = 0; i < count; ++i)
      descs[i] = {sizeof(DSEFFECTDESC), effects[i].flags, ToGuid(effects[i].effectClass),
                  effects[i].reserved1, effects[i].reserved2};
    // A count of 0 passes null arrays, which clears the chain.
    const HRESULT result =
        buffer_->SetFX(count, count ? descs : nullptr, count ? located : nullptr);
    // Every status other than DSFXR_UNKNOWN is reported as SOUND_FX_LOCATED.
    for (uint32_t i = 0; results != nullptr && i < count; ++i)
      results[i] = located[i] == DSFXR_UNKNOWN ? SOUND_FX_UNKNOWN : SOUND_FX_LOCATED;
    return result;
  }

  int32_t GetObjectInPath(const SoundGuid& effectClass, uint32_t index, const SoundGuid& iface,
                          void** object) override {
    void* found = nullptr;
    // The interface alone picks the wrapper, and any interface other than the two known ones fails
    // before DirectSound is asked.
    const bool reverb = iface == SOUND_FX_IID_REVERB;
    if (!reverb && !(iface == SOUND_FX_IID_COMPRESSOR)) return E_NOINTERFACE;
    const HRESULT result =
        buffer_->GetObjectInPath(ToGuid(effectClass), index, ToGuid(iface), &found);
    if (FAILED(result)) return result;
    // The objects are kept for the life of the process, as the program keeps them.
    if (reverb) {
      reverb_.fx = static_cast<IDirectSoundFXWavesReverb8*>(found);
      *object = static_cast<SoundReverbFx*>(&reverb_);
    } else {
      compressor_.fx = static_cast<IDirectSoundFXCompressor8*>(found);
      *object = static_cast<SoundCompressorFx*>(&compressor_);
    }
    return result;
  }

 private:
  static constexpr uint32_t EFFECTS = 2;
  IDirectSoundBuffer8* buffer_;
  DirectSoundReverb reverb_;
  DirectSoundCompressor compressor_;
};

class DirectSoundOutput final : public SoundOutput {
 public:
  explicit DirectSoundOutput(IDirectSound8* device) : device_(device) {}

  // The level is passed on unchanged.
  int32_t SetCooperativeLevel(void* window, uint32_t level) override {
    // A caller with no window of its own (a library user) shares the desktop's.
    HWND owner = window != nullptr ? static_cast<HWND>(window) : GetDesktopWindow();
    const HRESULT result = device_->SetCooperativeLevel(owner, level);
    return FAILED(result) ? Failed("SetCooperativeLevel", result) : result;
  }

  int32_t CreateSoundBuffer(const SoundBufferDesc* desc, FxSoundBuffer** buffer) override {
    // extraBytes becomes cbSize, and desc->size is replaced by this build's record size.
    const SoundFormat& f = *desc->format;
    WAVEFORMATEX format = {f.formatTag,  f.channels,      f.samplesPerSec, f.avgBytesPerSec,
                           f.blockAlign, f.bitsPerSample, f.extraBytes};
    // The record's size is that of this build's layout (40 bytes in a 64-bit program).
    DSBUFFERDESC d = {sizeof(DSBUFFERDESC), desc->flags, desc->bufferBytes,
                      desc->reserved,       &format,     ToGuid(desc->algorithm3d)};
    IDirectSoundBuffer* created = nullptr;
    // The last argument is null because no aggregation is wanted.
    HRESULT result = device_->CreateSoundBuffer(&d, &created, nullptr);
    if (FAILED(result)) return Failed("CreateSoundBuffer", result);
    // SetFX and GetObjectInPath are the 8 interface's; the device hands out the older one.
    IDirectSoundBuffer8* buffer8 = nullptr;
    result = created->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8));
    // The older interface is released at once. On success buffer8 holds its own reference; on
    // failure nothing is returned and *buffer is untouched.
    created->Release();
    if (FAILED(result)) return Failed("QueryInterface(IDirectSoundBuffer8)", result);
    *buffer = new DirectSoundFxBuffer(buffer8);
    return SOUND_OK;
  }

 private:
  IDirectSound8* device_;
};

}  // namespace

// The wrapper only holds the device pointer and releases nothing.
SoundOutput* WrapDirectSound(IDirectSound8* device) { return new DirectSoundOutput(device); }

// Clearing the text first makes SoundDeviceFailure read "" after a success. The null first
// argument asks for the default device, and on failure *device is untouched.
int32_t CreateSoundOutput(SoundOutput** device) {
  lastError[0] = '\0';
  IDirectSound8* directSound = nullptr;
  const HRESULT result = DirectSoundCreate8(nullptr, &directSound, nullptr);
  if (FAILED(result)) return Failed("DirectSoundCreate8", result);
  *device = WrapDirectSound(directSound);
  return SOUND_OK;
}

const char* SoundDeviceFailure() { return lastError; }

// COM initialisation applies per thread, so this must run on the thread that later calls SetFX.
void InitializeEffectObjects() { CoInitialize(nullptr); }
