// The two recursive filters: a resonant two-pole low-pass and a high-pass
// that removes a four-pole resonant low-pass from the signal.
#include <cmath>
#include <cstring>

#include "synth/ops.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

void OpLowpass(uint8_t* op, SynthBuffers& buffers) {
  const float fc = Le16(op + 1);
  const float resonance = op[3];
  const float* cm = ModBuffer(buffers, ReadS8(op + 4));
  const float* rm = ModBuffer(buffers, ReadS8(op + 5));
  constexpr double c = static_cast<double>(0.00014247587f);  // 2 pi / 44100
  float* out = buffers.output;
  float y = 0.0f, v = 0.0f;
  // The coefficients depend only on the two modulation values; they are
  // computed again whenever one of those changes.
  float lastCm = 0.0f, lastRm = 0.0f;
  bool haveCoefficients = false;
  float l = 0.0f;
  double x2 = 0.0;
  for (uint32_t i = 0; i < buffers.n; ++i) {
    if (!haveCoefficients || !SameBits(cm[i], lastCm) || !SameBits(rm[i], lastRm)) {
      lastCm = cm[i];
      lastRm = rm[i];
      haveCoefficients = true;
      const double theta = static_cast<double>(fc) * cm[i] * c;
      const double r =
          1 -
          theta / (2 * (0.5 / (1 + theta) + static_cast<double>(resonance) * rm[i]) + theta - 2);
      const float k = static_cast<float>(r);
      l = static_cast<float>(r * r);
      const float m = static_cast<float>(static_cast<double>(l) + 1);
      x2 = m - 2 * (std::cos(theta) * k);
    }
    const double p = v + x2 * (static_cast<double>(out[i]) - y);
    y = static_cast<float>(y + p);
    v = static_cast<float>(l * p);
    // Only the stored sample is limited; y keeps its value.
    float stored = y;
    if (stored > 32767.0f) stored = 32767.0f;
    if (stored < -32768.0f) stored = -32768.0f;
    out[i] = stored;
  }
}

void OpHighpass(uint8_t* op, SynthBuffers& buffers) {
  const float f1 = static_cast<float>(Le16(op + 1) / 32768.0);
  const float r1 = static_cast<float>(op[3] * PERCENT);
  const float f2 = static_cast<float>(Le16(op + 4) / 32768.0);
  const float r2 = static_cast<float>(op[6] * PERCENT);
  const float* m1 = ModBuffer(buffers, ReadS8(op + 7));
  const float* m2 = ModBuffer(buffers, ReadS8(op + 8));
  const float* m3 = ModBuffer(buffers, ReadS8(op + 9));
  const float* m4 = ModBuffer(buffers, ReadS8(op + 10));
  constexpr double tiny = static_cast<double>(1e-24f);
  float* out = buffers.output;
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  double lastA = 0;
  float fb = 0;
  bool haveFeedback = false;
  for (uint32_t i = 0; i < buffers.n; ++i) {
    const double x = out[i];
    const double a = f1 * static_cast<double>(m1[i]);
    const double b = f2 * static_cast<double>(m3[i]);
    const float q1 = static_cast<float>(r1 * static_cast<double>(m2[i]));
    const float q2 = static_cast<float>(r2 * static_cast<double>(m4[i]));
    // One feedback factor, from the first stage's coefficient, serves both.
    if (!haveFeedback || !(a == lastA)) {
      fb = static_cast<float>(1 / (1 - a) + 1);
      lastA = a;
      haveFeedback = true;
    }
    s0 = s0 + a * ((static_cast<double>(fb) * q1) * (s0 - s1) + (x - s0)) + tiny;
    s1 = s1 + a * (s0 - s1);
    s2 = s2 + b * ((static_cast<double>(fb) * q2) * (s2 - s3) + (s1 - s2)) + tiny;
    s3 = s3 + b * (s2 - s3);
    out[i] = static_cast<float>(x - s3);
  }
}
