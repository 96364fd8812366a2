// The empty sample: what a note plays when its instrument maps it to no sample.
#include "player/song.h"

namespace {
int16_t emptySampleFrames[3] = {0, 0, 0};
}

Sample emptySample = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, emptySampleFrames};
