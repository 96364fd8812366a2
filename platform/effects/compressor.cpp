// The stereo compressor: log-domain envelope, hard knee, two-frame look-ahead.
#include "platform/effects/compressor.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/sound_buffer.h"

namespace {

constexpr double FS = SOUND_SAMPLE_RATE;
constexpr double DB_PER_OCTAVE = 6.0205999132796239;  // 20 log10(2)
constexpr float FULL_SCALE_OCTAVES = 15.0f;           // full scale is 2^15
constexpr float SILENCE_OCTAVES = -31.0f;             // the detector's floor

// std::bit_cast where the standard library has it, a copy of the bytes where it has not
// (older libc++, as in the WebAssembly build); both give the same bits.
template <typename To, typename From>
To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
#endif
}

bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

// log2 by the float's own exponent and mantissa bits: exact at powers of two, linear
// between them. x >= 0; zero and denormals land far below the detector's floor.
float Log2Linear(float x) {
  const uint32_t bits = BitCast<uint32_t>(x);
  return static_cast<float>(static_cast<int32_t>(bits >> 23) - 127) +
         static_cast<float>(bits & 0x7FFFFF) * (1.0f / 8388608.0f);
}

// 2^x linear between integer powers: 2^floor(x) * (1 + fraction), for x <= 0.
float Exp2Linear(float x) {
  if (x < -126.0f) return 0.0f;
  int32_t whole = static_cast<int32_t>(x);  // toward zero, then down to the floor
  if (static_cast<float>(whole) > x) --whole;
  const float power = BitCast<float>(static_cast<uint32_t>(whole + 127) << 23);
  return power * (1.0f + (x - static_cast<float>(whole)));
}

// The one-pole step that covers 90 % of a change in `ms` milliseconds.
float StepFor(float ms) {
  return static_cast<float>(1.0 - std::pow(10.0, -1.0 / (ms * FS / 1000.0)));
}

}  // namespace

Compressor::Compressor() {
  Reset();
  SetAllParameters(CompressorParams{});
}

void Compressor::Reset() {
  envelope_ = SILENCE_OCTAVES;
  for (uint32_t i = 0; i < DELAY_FRAMES; ++i) delayL_[i] = delayR_[i] = 0.0f;
  delayPos_ = 0;
}

bool Compressor::IsValid(const CompressorParams& p) {
  return InRange(p.fGain, -60.0f, 60.0f) && InRange(p.fAttack, 0.01f, 500.0f) &&
         InRange(p.fRelease, 50.0f, 3000.0f) && InRange(p.fThreshold, -60.0f, 0.0f) &&
         InRange(p.fRatio, 1.0f, 100.0f) && InRange(p.fPredelay, 0.0f, 4.0f);
}

int32_t Compressor::SetAllParameters(const CompressorParams& p) {
  if (!IsValid(p)) return -1;
  params_ = p;
  attackStep_ = StepFor(p.fAttack);
  releaseStep_ = StepFor(p.fRelease);
  // 0 dB on the threshold's scale is one octave above full scale.
  threshold_ = static_cast<float>(p.fThreshold / DB_PER_OCTAVE + 1.0);
  slope_ = static_cast<float>(1.0 - 1.0 / p.fRatio);
  makeup_ = static_cast<float>(std::pow(10.0, p.fGain / 20.0));
  return 0;
}

void Compressor::Process(float* left, float* right, uint32_t frames) {
  float env = envelope_;
  uint32_t d = delayPos_;
  for (uint32_t i = 0; i < frames; ++i) {
    const float l = left[i], r = right[i];
    float level = Log2Linear(0.5f * (std::fabs(l) + std::fabs(r))) - FULL_SCALE_OCTAVES;
    if (!(level >= SILENCE_OCTAVES)) level = SILENCE_OCTAVES;
    env += (level - env) * (env <= level ? attackStep_ : releaseStep_);
    const float over = env - threshold_;
    const float gain = makeup_ * (over > 0.0f ? Exp2Linear(-over * slope_) : 1.0f);
    left[i] = delayL_[d] * gain;
    right[i] = delayR_[d] * gain;
    delayL_[d] = l;
    delayR_[d] = r;
    d = d + 1 == DELAY_FRAMES ? 0 : d + 1;
  }
  envelope_ = env;
  delayPos_ = d;
}
