// A stereo music reverb: four damped comb loops whose outputs pass two cross-coupled
// allpass stages, mixed with the direct sound. Works at 48000 Hz on samples in 16-bit
// integer scale (the effect is linear, so the scale only matters against denormals).
#pragma once
#include <array>
#include <cstdint>

// Parameters, in the units the effect is set in.
struct ReverbParams {
  float fInGain = 0.0f;     // input gain, dB, -96..0
  float fReverbMix = 0.0f;  // dB, -96..0: 0 is all reverb, lower is drier at about the same level
  float fReverbTime = 1000.0f;  // decay time at low frequencies (-60 dB), ms, 0.001..3000
  float fHighFreqRTRatio =
      0.001f;  // decay time at half the sample rate / fReverbTime, 0.001..0.999
};

class Reverb {
 public:
  Reverb();

  // Whether every value is in its range.
  static bool IsValid(const ReverbParams& params);

  // Takes new parameters (the delay lines keep their contents). Returns 0, or -1 and keeps
  // the old ones when a value is out of range.
  int32_t SetAllParameters(const ReverbParams& params);
  void GetAllParameters(ReverbParams* params) const { *params = params_; }

  // Clears the delay lines.
  void Reset();

  // Processes `frames` frames in place. Never allocates.
  void Process(float* left, float* right, uint32_t frames);

 private:
  static constexpr uint32_t COMB_SIZE = 4096;  // power of two above the longest comb delay
  static constexpr uint32_t ALLPASS_SIZE = 1024;

  ReverbParams params_;
  float dry_ = 0, wet_ = 0;
  float allpassGainA_ = 0, allpassGainB_ = 0;  // the allpass lines' share of the loop decay
  float combNow_[4] = {}, combPrev_[4] = {};   // damped comb gains on y(n) and y(n-1)

  uint32_t pos_ = 0;
  float prevY_[4] = {};
  std::array<std::array<float, COMB_SIZE>, 4> comb_;
  std::array<std::array<float, ALLPASS_SIZE>, 4> allpass_;  // A left, A right, B left, B right
};
