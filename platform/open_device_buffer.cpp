// OpenDeviceBuffer of sound_output_data.h, apart from the data: only what opens a device
// links the device back-end (and its audio libraries) in.
#include <cstdio>

#include "platform/sound_output_data.h"

int32_t OpenDeviceBuffer(int32_t (*create)(SoundOutput** device), void* window,
                         SoundOutput** device, FxSoundBuffer** buffer, char* error,
                         size_t errorBytes) {
  auto fail = [&](const char* what) {
    const char* reason = SoundDeviceFailure();
    const bool given = reason != nullptr && *reason != '\0';
    std::snprintf(error, errorBytes, "%s%s%s", what, given ? ": " : "", given ? reason : "");
    return -1;
  };
  *device = nullptr;
  if (create(device) < 0) return fail("cannot open the sound device");
  if ((*device)->SetCooperativeLevel(window, SOUND_COOPERATIVE_EXCLUSIVE) < 0)
    return fail("the sound device refused to be shared");
  if ((*device)->CreateSoundBuffer(&soundBufferDesc, buffer) < 0)
    return fail("cannot create the sound buffer");
  return 0;
}
