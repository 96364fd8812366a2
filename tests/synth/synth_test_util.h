// Helpers for the synthesizer's tests: buffers for a chosen n, and ops built
// as byte strings and run one at a time on buffers the test has filled.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "synth/patch.h"

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
inline uint8_t S8(int v) { return static_cast<uint8_t>(static_cast<int8_t>(v)); }

inline Bytes Oscillator(uint8_t code, uint16_t frequency, uint16_t amplitude, int freqMod = 0,
                        int ampMod = 0, uint8_t invert = 0) {
  Bytes b{code};
  PutU16(b, frequency);
  PutU16(b, amplitude);
  b.push_back(S8(freqMod));
  b.push_back(S8(ampMod));
  b.push_back(invert);
  return b;
}

inline Bytes Envelope(int target, uint8_t start, uint8_t attack, int hold, int decay, int sustain,
                      int sustainLevel, int release, int peakLevel, int baseLevel) {
  return Bytes{static_cast<uint8_t>(0x80 + target),
               start,
               attack,
               S8(hold),
               S8(decay),
               S8(sustain),
               S8(sustainLevel),
               S8(release),
               S8(peakLevel),
               S8(baseLevel)};
}

inline Bytes Wave(uint8_t format, uint8_t repeat, const std::vector<int16_t>& words) {
  Bytes b{OP_WAVE, format, repeat};
  PutU32(b, static_cast<uint32_t>(words.size() * 2));
  for (int16_t w : words) PutU16(b, static_cast<uint16_t>(w));
  return b;
}

// A whole Patch: length, the ops in order, OP_END.
inline Bytes MakePatch(uint16_t units, std::initializer_list<Bytes> ops) {
  Bytes b;
  PutU16(b, units);
  for (const Bytes& op : ops) b.insert(b.end(), op.begin(), op.end());
  b.push_back(OP_END);
  return b;
}

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Buffers for n samples on which single ops are run.
class SynthOpTest : public ::testing::Test {
 protected:
  void Allocate(uint32_t n) {
    ReleaseSynthBuffers(buffers);
    ASSERT_EQ(AllocateSynthBuffers(buffers, n), 0);
  }
  void TearDown() override { ReleaseSynthBuffers(buffers); }

  float* out() { return buffers.output; }
  float* mod(int k) { return ModBuffer(buffers, k); }
  void FillOutput(float value) {
    for (uint32_t i = 0; i < buffers.n; ++i) buffers.output[i] = value;
  }
  // Runs ops (without length or end) on the buffers as they are.
  void Run(Bytes ops) {
    ops.push_back(OP_END);
    ASSERT_GE(CheckOpStream(ops.data(), static_cast<uint32_t>(ops.size())), 0);
    RunOpStream(ops.data(), static_cast<uint32_t>(ops.size()), buffers);
  }

  SynthBuffers buffers;
};
