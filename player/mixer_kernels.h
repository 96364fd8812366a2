// What the mixer (player/mixer.cpp) and its vector kernels (player/mixer_kernels.cpp)
// share: the segment of a voice they mix, and the kernels' entry. The kernels give the
// bits of the mixer's plain per-frame loop, several frames at a time.
#pragma once
#include <cstdint>

#include "player/song.h"

// The state one segment works on; the position runs on `position`, the step carries the
// direction in its sign (as a 64-bit two's complement word).
struct Segment {
  uint64_t position;
  uint64_t step;
  int32_t currentLeft, currentRight;
  int32_t rampLeft, rampRight;
};

// Moves the segment on by `frames` frames: position and side volumes.
inline void AdvanceSegment(Segment& g, uint32_t frames) {
  g.position += g.step * frames;
  g.currentLeft += g.rampLeft * static_cast<int32_t>(frames);
  g.currentRight += g.rampRight * static_cast<int32_t>(frames);
}

// Mixes what the widest vector kernel allowed and present can of the first frames of the
// segment, whose reads all lie inside the sample's data (data[0 .. length + 2]); returns how
// many frames it mixed (0 where it mixes none), with the segment moved on past them. The
// plain loop mixes the rest.
uint32_t MixFramesVector(const Sample& sample, Segment& g, int32_t* out, uint32_t count);

// The widest vector kernel the mixer may choose; all give the same bits. Tests and the
// fuzz targets narrow it to check the scalar and AVX2 kernels on machines that have wider
// ones. Set it while no song renders.
enum MixerKernel : int { MIXER_KERNEL_SCALAR = 0, MIXER_KERNEL_AVX2 = 1, MIXER_KERNEL_WIDEST = 2 };
void SetMixerKernel(MixerKernel widest);
