// In the browser the sound leaves through the page's AudioWorklet, not through a sound
// device of ours: the device layer's entry only says so.
#include "platform/sound_output.h"

int32_t CreateSoundOutput(SoundOutput** device) {
  *device = nullptr;
  return -1;
}

const char* SoundOutputError() { return "the browser plays the sound through the page's audio worklet"; }
