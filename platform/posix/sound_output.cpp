// What the sound output needs of the thread elsewhere than on Windows: nothing.
#include "platform/sound_output.h"

void InitializeEffectObjects() {}
