// The op handlers of the synth engine, one per op code. Each takes a pointer
// to the op's code byte (its operands follow, all inside the Patch) and the
// buffers, whose n is set and whose modulation indices have been checked.
#pragma once

#include <cstdint>

#include "platform/little_endian.h"
#include "synth/patch.h"

using OpHandler = void (*)(uint8_t* op, SynthBuffers& buffers);

// Generators: write scratch, then add it to the output.
void OpNoise(uint8_t* op, SynthBuffers& buffers);
void OpSaw(uint8_t* op, SynthBuffers& buffers);
void OpSine(uint8_t* op, SynthBuffers& buffers);
void OpSquare(uint8_t* op, SynthBuffers& buffers);
void OpTriangle(uint8_t* op, SynthBuffers& buffers);
void OpWave(uint8_t* op, SynthBuffers& buffers);

// Processors: change output[0..n-1] in place.
void OpGain(uint8_t* op, SynthBuffers& buffers);
void OpEcho(uint8_t* op, SynthBuffers& buffers);
void OpFlange(uint8_t* op, SynthBuffers& buffers);
void OpFold(uint8_t* op, SynthBuffers& buffers);
void OpComb(uint8_t* op, SynthBuffers& buffers);

// The comb runs on the widest vector unit the processor has; the results
// are the same on each. Tests pick one: false when the processor lacks it.
enum CombKernelLevel {
  COMB_KERNEL_BEST,
  COMB_KERNEL_BASELINE,
  COMB_KERNEL_AVX2,
  COMB_KERNEL_AVX512
};
bool UseCombKernel(CombKernelLevel level);
void OpLowpass(uint8_t* op, SynthBuffers& buffers);
void OpHighpass(uint8_t* op, SynthBuffers& buffers);

// Envelopes: write modulation buffer code - 0x80.
void OpEnvelope(uint8_t* op, SynthBuffers& buffers);
void WriteEnvelopeSegment(float* buffer, int startPct, int startLevel, int endPct, int endLevel,
                          uint32_t n);

// Converts the words of an 8-bit point OP_WAVE in place and interpolates
// between the points; `data` holds `words` little-endian 16-bit words.
void ConvertWavePoints(uint8_t* data, uint32_t words);
double CatmullRom(float p0, float p1, float p2, float p3, float t);

// output[i] += scratch[i] for i < n; the positions from n on are 0.0 in
// both buffers throughout a render, so this equals AddScratchToOutput there.
void AddScratchToOutputUpTo(SynthBuffers& buffers, uint32_t n);

// Working memory of an op for up to SYNTH_MAX_SAMPLES doubles, kept between
// uses like the buffers; its contents are unspecified. nullptr when memory
// runs out.
double* ObtainOpMemory(size_t doubles);
void ReleaseOpMemory(double* memory, size_t doubles);

// Operand readers: Le16 and Le32 (platform/little_endian.h), and a signed byte.
inline int ReadS8(const uint8_t* p) { return static_cast<int8_t>(p[0]); }

// Single-precision constants that enter the arithmetic with their float value.
constexpr double PERCENT = static_cast<double>(0.01f);
