// The Patch byte code and the synth engine that renders it: op codes, sizes,
// the work buffers and RenderPatch.
//
// Threading: one thread renders at a time. The noise state and the kept
// buffer memory are process-wide and unguarded.
#pragma once

#include <cstddef>
#include <cstdint>

// Time base of every time and frequency in a Patch, in samples per second.
constexpr int SYNTH_RATE = 44100;
// A Patch's length counts in units of this many samples.
constexpr uint32_t PATCH_LENGTH_UNIT = 512;
constexpr uint32_t PATCH_MAX_LENGTH_UNITS = 1024;
// Size of every work buffer, whatever the Patch's length.
constexpr uint32_t SYNTH_MAX_SAMPLES = PATCH_MAX_LENGTH_UNITS * PATCH_LENGTH_UNIT;
// Modulation buffers 0..8; buffer 0 is the constant 1.0.
constexpr int MOD_BUFFER_COUNT = 9;

// Op codes. Every op is its code byte followed by its operands; the table in
// patch.cpp gives the sizes. Codes not listed here are not ops.
enum : uint8_t {
  OP_NOISE = 0x00,
  OP_SAW = 0x01,
  OP_SINE = 0x02,
  OP_SQUARE = 0x03,
  OP_TRIANGLE = 0x04,
  OP_GAIN = 0x05,
  OP_LOWPASS = 0x06,
  OP_ECHO = 0x07,
  OP_FLANGE = 0x08,
  OP_FOLD = 0x09,
  OP_HIGHPASS = 0x0B,
  OP_WAVE = 0x0D,
  OP_COMB = 0x0E,
  OP_ENVELOPE = 0x81,  // 0x81..0x88: envelope into modulation buffer code - 0x80
  OP_ENVELOPE_LAST = 0x88,
  OP_END = 0xFF,
};

// Size in bytes (code byte included) of an op of fixed size; OP_WAVE's is its
// header, to which its dataLength is added. 0 for a code that is not an op.
uint32_t OpFixedSize(uint8_t code);

// The engine's work buffers for one Patch. Every buffer has one spare 0.0
// past its end (position SYNTH_MAX_SAMPLES), so a read at position n is
// always inside the allocation.
struct SynthBuffers {
  float* output = nullptr;      // SYNTH_MAX_SAMPLES (+1) values, the result
  float* scratch = nullptr;     // SYNTH_MAX_SAMPLES (+1) values, generator signal
  float* modulation = nullptr;  // MOD_BUFFER_COUNT x SYNTH_MAX_SAMPLES (+1) values
  uint32_t n = 0;               // sample count of the Patch being rendered
  int32_t peak = 0;             // peak found by the last normalisation
};

// Modulation buffer k of the block.
inline float* ModBuffer(const SynthBuffers& buffers, int k) {
  return buffers.modulation + static_cast<size_t>(k) * SYNTH_MAX_SAMPLES;
}

// Renders a Patch: allocates the buffers, runs the op stream, normalises the
// output to a peak of 32767 and releases the modulation block. On success
// (0) buffers.n and buffers.output[0..n-1] hold the result, and the caller
// releases output and scratch with ReleaseSynthBuffers. Returns -1, before
// allocating anything and without using the noise source, when the Patch
// is shorter than its two length bytes, its length is not 1..1024 units, or
// an op that would run names a modulation buffer outside 0..8.
// The op stream ends at OP_END, at a code that is not an op, or at an op
// whose operands would run past patchSize. An OP_WAVE in the 8-bit point
// format rewrites its data inside the Patch.
int RenderPatch(uint8_t* patch, uint32_t patchSize, SynthBuffers& buffers);

// Releases whatever buffers are still allocated and clears the pointers.
// The memory is kept for the next Patch (and filled anew before it is used)
// until ReleaseSynthCache gives it back to the system.
void ReleaseSynthBuffers(SynthBuffers& buffers);
void ReleaseSynthCache();

// output[i] += scratch[i] over the whole buffer.
void AddScratchToOutput(SynthBuffers& buffers);

// The noise source: state = state x 214013 + 2531011, result bits 16..30.
// It starts at 1 in every process and is shared by every Patch rendered.
void SeedNoise(uint32_t state);
uint32_t NoiseState();
int NextNoise();

// The steps of RenderPatch, for tests and tools that run a single op on
// buffers they filled themselves.

// Allocates all buffers for n samples: output and scratch at 0.0 throughout;
// modulation buffer 0 at 1.0 and buffers 1..8 at 0.0 at positions 0..n-1,
// the only ones any op uses. Returns -1 (nothing allocated) when n is 0 or
// above SYNTH_MAX_SAMPLES or memory runs out.
int AllocateSynthBuffers(SynthBuffers& buffers, uint32_t n);
void ReleaseModulation(SynthBuffers& buffers);

// Walks the op stream of `ops` (the bytes after the length). Returns the
// number of bytes taken by the ops that run (OP_END excluded), and -1 when
// one of them names a modulation buffer outside 0..8.
int64_t CheckOpStream(const uint8_t* ops, uint32_t size);
// Runs the op stream on allocated buffers; the caller has checked it.
void RunOpStream(uint8_t* ops, uint32_t size, SynthBuffers& buffers);

// Normalises output[0..n-1] to a peak of 32767 with the 16-bit peak search;
// returns the peak (0 leaves infinities and not-a-number).
int32_t NormaliseOutput(SynthBuffers& buffers);

// Float to 32-bit integer, truncating toward zero; not-a-number and values
// outside the 32-bit range give INT32_MIN, as the x86 conversion does.
inline int32_t TruncToInt(double x) {
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
  return INT32_MIN;
}
// "Rounded": x + 0.5, truncated toward zero.
inline int32_t RoundToInt(double x) { return TruncToInt(x + 0.5); }
