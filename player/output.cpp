// Sound outputs for the player; see output.h.
#include "execmusic/output.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "execmusic/control.h"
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
  FxSoundBuffer* buffer = nullptr;
  // Nothing here has a window: the desktop's stands in where a system wants one.
  const int32_t opened = OpenDeviceBuffer(CreateSoundOutput, nullptr, &device, &buffer, outputError,
                                          sizeof outputError);
  output->device.reset(device);
  if (opened < 0) return nullptr;
  if ((flags & SOUND_OUTPUT_EFFECTS) != 0) {
    InitializeEffectObjects();
    if (SetProgramEffects(*buffer) < 0)
      return Fail("the sound device refused the reverb and compressor", SoundDeviceFailure());
  }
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
