// Sound outputs for the player; see output.h.
#include "player/output.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock_sound_buffer.h"
#include "platform/sound_output.h"
#include "platform/sound_output_data.h"
#include "player/player.h"

namespace {

// One open output: a clock buffer, or a device with the buffer it made (the device owns
// its buffers and closes their streams when it goes).
struct OpenOutput {
  std::unique_ptr<ClockSoundBuffer> clock;
  std::unique_ptr<SoundOutput> device;
  SoundBuffer* buffer = nullptr;
};

std::mutex outputsLock;
std::vector<std::unique_ptr<OpenOutput>> outputs;  // under outputsLock

thread_local char outputError[512] = "";

SoundBuffer* Fail(const char* what, const char* reason) {
  std::snprintf(outputError, sizeof outputError, "%s%s%s", what, reason && *reason ? ": " : "",
                reason ? reason : "");
  return nullptr;
}

// The program's chain on a device buffer: the reverb, then the compressor, each with the
// program's parameters. Returns 0, or -1 with the step that failed in outputError.
int32_t PutProgramEffects(FxSoundBuffer& buffer) {
  InitializeEffectObjects();
  const SoundEffectDesc chain[2] = {reverbEffectDesc, compressorEffectDesc};
  uint32_t results[2];
  void* reverb = nullptr;
  void* compressor = nullptr;
  if (buffer.SetFX(2, chain, results) < 0 ||
      buffer.GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_REVERB, &reverb) < 0 ||
      buffer.GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR,
                             &compressor) < 0 ||
      static_cast<SoundReverbFx*>(reverb)->SetAllParameters(&reverbParams) < 0 ||
      static_cast<SoundCompressorFx*>(compressor)->SetAllParameters(&compressorParams) < 0) {
    Fail("the sound device refused the reverb and compressor", SoundDeviceFailure());
    return -1;
  }
  return 0;
}

SoundBuffer* Keep(std::unique_ptr<OpenOutput> output) {
  SoundBuffer* buffer = output->buffer;
  std::lock_guard<std::mutex> hold(outputsLock);
  outputs.push_back(std::move(output));
  return buffer;
}

}  // namespace

extern "C" {

SoundBuffer* OpenSoundOutput(uint32_t flags) {
  outputError[0] = '\0';
  auto output = std::make_unique<OpenOutput>();
  if ((flags & SOUND_OUTPUT_CLOCK) != 0) {
    output->clock = std::make_unique<ClockSoundBuffer>();
    output->buffer = output->clock.get();
    return Keep(std::move(output));
  }
  SoundOutput* device = nullptr;
  if (CreateSoundOutput(&device) < 0) return Fail("cannot open the sound device", SoundDeviceFailure());
  output->device.reset(device);
  // Nothing here has a window: the desktop's stands in where a system wants one.
  if (device->SetCooperativeLevel(nullptr, SOUND_COOPERATIVE_EXCLUSIVE) < 0)
    return Fail("the sound device refused the player", SoundDeviceFailure());
  FxSoundBuffer* buffer = nullptr;
  if (device->CreateSoundBuffer(&soundBufferDesc, &buffer) < 0)
    return Fail("cannot create the sound buffer", SoundDeviceFailure());
  if ((flags & SOUND_OUTPUT_EFFECTS) != 0 && PutProgramEffects(*buffer) < 0) return nullptr;
  output->buffer = buffer;
  return Keep(std::move(output));
}

const char* SoundOutputError(void) { return outputError; }

void CloseSoundOutput(SoundBuffer* buffer) {
  if (buffer == nullptr) return;
  std::unique_ptr<OpenOutput> closing;
  {
    std::lock_guard<std::mutex> hold(outputsLock);
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
      if ((*it)->buffer == buffer) {
        closing = std::move(*it);
        outputs.erase(it);
        break;
      }
    }
  }
  if (!closing) return;
  if (SongBuffer() == buffer) StopSong();
}

}  // extern "C"
