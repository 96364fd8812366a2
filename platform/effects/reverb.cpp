// The stereo reverb: four comb loops of 45 ms and three quarter-octave steps above,
// each closed through one line of a stereo allpass stage.
#include "platform/effects/reverb.h"

#include <cmath>

#include "platform/sound_buffer.h"

namespace {

constexpr double FS = SOUND_SAMPLE_RATE;
constexpr uint32_t Round(double x) { return static_cast<uint32_t>(x + 0.5); }

// Loop lengths: 45 ms and 2^(1/4), 2^(1/2), 2^(3/4) times that.
constexpr uint32_t LOOP0 = Round(0.045 * FS);
constexpr uint32_t LOOP1 = Round(0.045 * FS * 1.1892071150027210);
constexpr uint32_t LOOP2 = Round(0.045 * FS * 1.4142135623730951);
constexpr uint32_t LOOP3 = Round(0.045 * FS * 1.6817928305074290);
// Allpass delays: a fixed share of two loops' lengths; each stage serves two loops.
constexpr uint32_t DELAY_A = Round(0.11546667 * (LOOP0 + LOOP2));
constexpr uint32_t DELAY_B = Round(0.11546667 * (LOOP1 + LOOP3));
// Comb delays: the rest of each loop. Comb j feeds allpass line j (A left, A right,
// B left, B right), so the loops are, in comb order, LOOP0, LOOP2, LOOP1, LOOP3.
constexpr uint32_t COMB_DELAY[4] = {LOOP0 - DELAY_A, LOOP2 - DELAY_A, LOOP1 - DELAY_B,
                                    LOOP3 - DELAY_B};
constexpr uint32_t ALLPASS_DELAY[4] = {DELAY_A, DELAY_A, DELAY_B, DELAY_B};

constexpr float ALLPASS_G = 0.618034f;  // the inverse of the golden ratio
// Added to the input so that a decaying tail settles above the denormal range.
constexpr float DENORMAL_GUARD = 1e-30f;

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace

Reverb::Reverb() {
  static_assert(COMB_DELAY[3] < COMB_SIZE && DELAY_B < ALLPASS_SIZE, "delay lines too short");
  Reset();
  SetAllParameters(ReverbParams{});
}

void Reverb::Reset() {
  for (auto& line : comb_) line.fill(0.0f);
  for (auto& line : allpass_) line.fill(0.0f);
  for (float& y : prevY_) y = 0.0f;
  pos_ = 0;
}

bool Reverb::IsValid(const ReverbParams& p) {
  return InRange(p.fInGain, -96.0f, 0.0f) && InRange(p.fReverbMix, -96.0f, 0.0f) &&
         InRange(p.fReverbTime, 0.001f, 3000.0f) && InRange(p.fHighFreqRTRatio, 0.001f, 0.999f);
}

int32_t Reverb::SetAllParameters(const ReverbParams& p) {
  if (!IsValid(p)) return -1;
  params_ = p;

  // Decay in log10 amplitude per sample: -60 dB over the reverb time.
  const double a = -3.0 / (FS * p.fReverbTime / 1000.0);
  // Extra treble loss per sample so that at half the sample rate -60 dB take ratio x time.
  const double trebleA = a * (1.0 / p.fHighFreqRTRatio - 1.0);
  allpassGainA_ = static_cast<float>(std::pow(10.0, a * DELAY_A));
  allpassGainB_ = static_cast<float>(std::pow(10.0, a * DELAY_B));

  double energy = 0.0;  // sum over the loops of (1 + g + g^2 + g^3 + g^4)^2, g the loop gain
  for (int j = 0; j < 4; ++j) {
    const double loop = COMB_DELAY[j] + ALLPASS_DELAY[j];
    const double gain = std::pow(10.0, a * COMB_DELAY[j]);
    // Damping: y(n) and y(n-1) weighted 1-h and h, a low-pass that leaves DC alone.
    const double h = 0.5 * (1.0 - std::pow(10.0, trebleA * loop));
    combNow_[j] = static_cast<float>(gain * (1.0 - h));
    combPrev_[j] = static_cast<float>(gain * h);
    const double g = std::pow(10.0, a * loop);
    const double sum = 1.0 + g + g * g + g * g * g + g * g * g * g;
    energy += sum * sum;
  }

  const double mix = std::pow(10.0, p.fReverbMix / 10.0);  // wet share of the power
  const double in = std::pow(10.0, p.fInGain / 20.0);
  dry_ = static_cast<float>(in * std::sqrt(1.0 - mix));
  wet_ = static_cast<float>(in * std::sqrt(mix) * 4.0 / std::sqrt(energy));
  return 0;
}

void Reverb::Process(float* left, float* right, uint32_t frames) {
  constexpr uint32_t CM = COMB_SIZE - 1, AM = ALLPASS_SIZE - 1;
  const float g = ALLPASS_G, kA = allpassGainA_, kB = allpassGainB_;
  uint32_t pos = pos_;
  float prev0 = prevY_[0], prev1 = prevY_[1], prev2 = prevY_[2], prev3 = prevY_[3];
  for (uint32_t i = 0; i < frames; ++i) {
    const float xl = left[i] + DENORMAL_GUARD;
    const float xr = right[i] + DENORMAL_GUARD;

    const float c0 = comb_[0][(pos - COMB_DELAY[0]) & CM];
    const float c1 = comb_[1][(pos - COMB_DELAY[1]) & CM];
    const float c2 = comb_[2][(pos - COMB_DELAY[2]) & CM];
    const float c3 = comb_[3][(pos - COMB_DELAY[3]) & CM];

    // Stage A on combs 0 and 1, stage B on combs 2 and 3; each line feeds the other side.
    const float y0 = g * c1 + kA * allpass_[0][(pos - DELAY_A) & AM];
    const float y1 = kA * allpass_[1][(pos - DELAY_A) & AM] - g * c0;
    allpass_[0][pos & AM] = c0 + g * y1;
    allpass_[1][pos & AM] = c1 - g * y0;
    const float y2 = g * c3 + kB * allpass_[2][(pos - DELAY_B) & AM];
    const float y3 = kB * allpass_[3][(pos - DELAY_B) & AM] - g * c2;
    allpass_[2][pos & AM] = c2 + g * y3;
    allpass_[3][pos & AM] = c3 - g * y2;

    left[i] = dry_ * xl + y0 + y2;
    right[i] = dry_ * xr + y1 + y3;

    // Damped feedback plus the input; comb 2 takes the right input inverted.
    comb_[0][pos & CM] = combNow_[0] * y0 + combPrev_[0] * prev0 + wet_ * xl;
    comb_[1][pos & CM] = combNow_[1] * y1 + combPrev_[1] * prev1 + wet_ * xr;
    comb_[2][pos & CM] = combNow_[2] * y2 + combPrev_[2] * prev2 - wet_ * xr;
    comb_[3][pos & CM] = combNow_[3] * y3 + combPrev_[3] * prev3 + wet_ * xl;
    prev0 = y0, prev1 = y1, prev2 = y2, prev3 = y3;
    ++pos;
  }
  pos_ = pos;
  prevY_[0] = prev0, prevY_[1] = prev1, prevY_[2] = prev2, prevY_[3] = prev3;
}
