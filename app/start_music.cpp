// The start sequence; see start_music.h.
#include "app/start_music.h"

#include "app/prepare_module.h"
#include "app/sound_device.h"
#include "platform/sound_output.h"

int32_t StartMusic(void* window, const StartSteps& steps, int32_t* prepareResult) {
  const int32_t prepared = steps.prepareModule();
  if (prepareResult != nullptr) *prepareResult = prepared;
  if (prepared < 0) return START_NO_MODULE;
  if (steps.openSoundDevice(window) < 0) return START_NO_DEVICE;
  // Without effects the music plays dry; a failed start leaves the loop running and the
  // button ending the program.
  steps.setupEffects(*steps.soundBuffer);
  FxSoundBuffer* buffer = *steps.soundBuffer;
  steps.playSong(reinterpret_cast<const void*>(static_cast<uintptr_t>(steps.songId)),
                 reinterpret_cast<uintptr_t>(steps.resources), 0, buffer);
  return 0;
}

std::string StartFailureText(int32_t started, int32_t prepareResult) {
  if (started == START_NO_MODULE)
    return std::string("The song cannot play: ") + PrepareFailureText(prepareResult);
  const std::string reason = SoundDeviceError();
  return "No sound device could be opened, so the song cannot play" +
         (reason.empty() ? "" : ": " + reason);
}
