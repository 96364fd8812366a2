// The voice mixer: adds every playing voice into the 32-bit stereo mix buffer.
#pragma once
#include <cstdint>
#include "player/song.h"

// Mixes `frames` frames (at least 1) of every playing voice of `song`, adding them into
// `destination` (interleaved left, right 32-bit sums) from its first frame on.
void MixVoices(Song& song, int32_t* destination, uint32_t frames);

// The widest vector kernel the mixer may choose; all give the same bits. Tests and the
// fuzz targets narrow it to check the scalar and AVX2 kernels on machines that have wider
// ones. Set it while no song renders.
enum MixerKernel : int { MIXER_KERNEL_SCALAR = 0, MIXER_KERNEL_AVX2 = 1, MIXER_KERNEL_WIDEST = 2 };
void SetMixerKernel(MixerKernel widest);
