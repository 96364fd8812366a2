// The sound output device and what the program asks of it beyond the sound buffer: the
// buffer's format and description, and a chain of effects put on the buffer by class id,
// whose parameters are set through per-effect objects. Results are 0 or negative.
//
// Threads: the device, SetFX and GetObjectInPath belong to the controlling thread, and a
// buffer's effects are set while it is stopped. The effect objects' SetAllParameters may be
// called while the buffer plays; the values take effect from the next block.
#pragma once
#include <cstdint>

#include "platform/effects/compressor.h"
#include "platform/effects/reverb.h"
#include "platform/sound_buffer.h"

struct SoundGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

constexpr bool operator==(const SoundGuid& a, const SoundGuid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

constexpr SoundGuid SOUND_GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Effect classes, and the interfaces that set their parameters.
constexpr SoundGuid SOUND_FX_CLASS_REVERB = {
    0x87FC0268, 0x9A55, 0x4360, {0x95, 0xAA, 0x00, 0x4A, 0x1D, 0x9D, 0xE2, 0x6C}};
constexpr SoundGuid SOUND_FX_IID_REVERB = {
    0x46858C3A, 0x0DC6, 0x45E3, {0xB7, 0x60, 0xD4, 0xEE, 0xF1, 0x6C, 0xB3, 0x25}};
constexpr SoundGuid SOUND_FX_CLASS_COMPRESSOR = {
    0xEF011F79, 0x4000, 0x406D, {0x87, 0xAF, 0xBF, 0xFB, 0x3F, 0xC3, 0x9D, 0x57}};
constexpr SoundGuid SOUND_FX_IID_COMPRESSOR = {
    0x4BBD1154, 0x62F6, 0x4E2C, {0xA1, 0x5C, 0xD3, 0xB6, 0xC4, 0x17, 0xF7, 0xA0}};

constexpr uint16_t SOUND_FORMAT_PCM = 1;

// A PCM stream format.
struct SoundFormat {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraBytes;  // format bytes after this record; 0 for PCM
};

// Buffer capabilities.
constexpr uint32_t SOUND_CAPS_CTRLFX = 0x200;                 // accepts effects
constexpr uint32_t SOUND_CAPS_STICKYFOCUS = 0x4000;           // plays while the window is
constexpr uint32_t SOUND_CAPS_GLOBALFOCUS = 0x8000;           //   in the background
constexpr uint32_t SOUND_CAPS_GETCURRENTPOSITION2 = 0x10000;  // exact play cursor

struct SoundBufferDesc {
  uint32_t size;  // of the record in its 32-bit layout
  uint32_t flags;
  uint32_t bufferBytes;
  uint32_t reserved;
  const SoundFormat* format;
  SoundGuid algorithm3d;
};

struct SoundEffectDesc {
  uint32_t size;  // of the record in its 32-bit layout
  uint32_t flags;
  SoundGuid effectClass;
  uint32_t reserved1;
  uint32_t reserved2;
};

// What SetFX reports for each effect.
constexpr uint32_t SOUND_FX_LOCATED = 0;
constexpr uint32_t SOUND_FX_UNKNOWN = 1;

// The effect objects GetObjectInPath hands out (for SOUND_FX_IID_REVERB and
// SOUND_FX_IID_COMPRESSOR). They belong to the buffer and stay valid until its next SetFX.
struct SoundReverbFx {
  virtual int32_t SetAllParameters(const ReverbParams* params) = 0;
  virtual int32_t GetAllParameters(ReverbParams* params) = 0;

 protected:
  ~SoundReverbFx() = default;
};

struct SoundCompressorFx {
  virtual int32_t SetAllParameters(const CompressorParams* params) = 0;
  virtual int32_t GetAllParameters(CompressorParams* params) = 0;

 protected:
  ~SoundCompressorFx() = default;
};

// A sound buffer that accepts a chain of effects.
struct FxSoundBuffer : SoundBuffer {
  // Replaces the chain by the given effects, in order (count 0 clears it). Fails while the
  // buffer plays, and when an effect class is unknown (results[i] = SOUND_FX_UNKNOWN; the
  // chain is then left as it was). `results` may be null.
  virtual int32_t SetFX(uint32_t count, const SoundEffectDesc* effects, uint32_t* results) = 0;
  // The index-th effect of a class in the chain, as the interface `iface`.
  virtual int32_t GetObjectInPath(const SoundGuid& effectClass, uint32_t index,
                                  const SoundGuid& iface, void** object) = 0;
};

constexpr uint32_t SOUND_COOPERATIVE_EXCLUSIVE = 3;

// A sound output device.
struct SoundOutput {
  virtual ~SoundOutput() = default;
  // How the program shares the device with others; accepted and kept, with no effect here.
  virtual int32_t SetCooperativeLevel(void* window, uint32_t level) = 0;
  // A looping buffer in the given format, already streaming to the device (silence until it
  // plays). The device keeps the buffer; it lives as long as the device.
  virtual int32_t CreateSoundBuffer(const SoundBufferDesc* desc, FxSoundBuffer** buffer) = 0;
};

// Prepares the calling thread to create effect objects (COM on Windows; nothing to do
// elsewhere). Its result is not looked at: SetFX fails when the objects cannot be made.
void InitializeEffectObjects();

// Opens the default output device. On failure returns -1 and SoundDeviceFailure() says why.
int32_t CreateSoundOutput(SoundOutput** device);
// Why the last CreateSoundOutput or CreateSoundBuffer failed ("" when none did).
const char* SoundDeviceFailure();
