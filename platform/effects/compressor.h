// A stereo compressor with one detector for both channels, working at 48000 Hz on samples
// in 16-bit integer scale (full scale 32768).
//
// How it behaves, including where it departs from what its parameters suggest (each
// pinned by a test in tests/platform/effects_test.cpp):
// - The detector follows mean(|left|, |right|) in octaves through a piecewise-linear
//   log2 (exact at powers of two, up to 0.52 dB low between); digital silence reads as
//   -31 octaves (about -186.6 dBFS).
// - A one-pole envelope on that level, attack coefficient while the envelope is at or
//   below the level, release coefficient above; 90 % of a step takes fAttack / fRelease.
// - The threshold sits on a scale whose 0 dB is twice full scale, so compression starts
//   6.02 dB above fThreshold (at -15.98 dBFS for -22 dB). Hard knee.
// - The gain reduction goes back to linear through a piecewise-linear 2^x (up to 0.52 dB
//   high), and fGain is applied always, above and below the threshold.
// - The audio is delayed by two frames whatever fPredelay says: the gain of frame n applies
//   to the input of frame n - 2, a two-frame look-ahead. fPredelay is kept but has no effect.
// - The output is not clipped.
#pragma once
#include <cstdint>

// Parameters, in the units the effect is set in.
struct CompressorParams {
  float fGain = 0.0f;         // output gain, dB, -60..60
  float fAttack = 10.0f;      // ms, 0.01..500
  float fRelease = 200.0f;    // ms, 50..3000
  float fThreshold = -20.0f;  // dB, -60..0
  float fRatio = 3.0f;        // 1..100
  float fPredelay = 4.0f;     // ms, 0..4
};

class Compressor {
 public:
  // Frames between an input frame and the output frame that carries it.
  static constexpr uint32_t DELAY_FRAMES = 2;

  Compressor();

  // Whether every value is in its range.
  static bool IsValid(const CompressorParams& params);

  // Takes new parameters (the envelope and delay keep their state). Returns 0, or -1 and
  // keeps the old ones when a value is out of range.
  int32_t SetAllParameters(const CompressorParams& params);
  void GetAllParameters(CompressorParams* params) const { *params = params_; }

  // Back to silence: envelope at the floor, delay line cleared.
  void Reset();

  // Processes `frames` frames in place. Never allocates.
  void Process(float* left, float* right, uint32_t frames);

 private:
  CompressorParams params_;
  float attackStep_ = 0, releaseStep_ = 0;  // 1 - the one-pole coefficients
  float threshold_ = 0;                     // octaves relative to full scale
  float slope_ = 0;                         // octaves of reduction per octave above threshold
  float makeup_ = 1;

  float envelope_ = 0;  // octaves relative to full scale
  float delayL_[DELAY_FRAMES] = {}, delayR_[DELAY_FRAMES] = {};
  uint32_t delayPos_ = 0;
};
