// Processor ops (gain, echo, flange, fold, comb) that reshape output[0..n-1]
// in place, and the envelope op that writes the modulation buffers.
#include <algorithm>

#include "synth/ops.h"

void OpGain(uint8_t* op, SynthBuffers& buffers) {
  const double g = ReadS8(op + 1) * PERCENT;
  const float* b = ModBuffer(buffers, ReadS8(op + 2));
  float* out = buffers.output;
  for (uint32_t i = 0; i < buffers.n; ++i) out[i] = static_cast<float>(g * b[i] * out[i]);
}

void OpEcho(uint8_t* op, SynthBuffers& buffers) {
  const double g = ReadS8(op + 1) * PERCENT;
  const int64_t n = buffers.n;
  const int32_t d = TruncToInt(static_cast<double>(ReadS8(op + 2) * n) * PERCENT);
  if (d >= n) return;
  float* out = buffers.output;
  // A negative delay reads ahead; positions below 0 are never written, and
  // reads from n on give the 0.0 that the buffer holds there.
  for (int64_t i = std::max<int64_t>(d, 0); i < n; ++i) {
    const int64_t j = i - d;
    const double delayed = j < n ? out[j] : 0.0f;
    out[i] = static_cast<float>(out[i] + g * delayed);
  }
}

void OpFlange(uint8_t* op, SynthBuffers& buffers) {
  const int32_t o = ReadS8(op + 1) * 10;
  const double m = ReadS8(op + 2) * static_cast<double>(0.0001f);
  const int64_t n = buffers.n;
  float* out = buffers.output;
  double acc = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t j = i + TruncToInt(acc + o);
    acc = acc + m;
    if (j > n) j = n;  // position n is the spare 0.0
    const double ahead = j >= 0 ? out[j] : 0.0f;
    out[i] = static_cast<float>(out[i] + ahead);
  }
}

void OpFold(uint8_t* op, SynthBuffers& buffers) {
  const double a = ReadS8(op + 1) * 0.5;
  const double b = ReadS8(op + 2) * 0.5;
  float* out = buffers.output;
  for (uint32_t i = 0; i < buffers.n; ++i) {
    double x = a * out[i];
    // The bounds are 32768 above and -32767 below.
    if (x > 32768) x = 32768;
    if (x < -32767) x = -32767;
    x = x * b;
    int k = 0;
    while (x > 32768 || x < -32767) {
      if (x > 32768) x = 65536 - x;
      if (x < -32767) x = -x - 65534;
      k = k + 1;
      if (k > 50) x = 0;
    }
    out[i] = static_cast<float>(x);
  }
}

namespace {

// 1/i for the comb's taps 1..99.
struct TapWeights {
  double w[100];
  constexpr TapWeights() : w() {
    for (int i = 1; i < 100; ++i) w[i] = 1.0 / i;
  }
};
constexpr TapWeights TAP_WEIGHTS;
constexpr int COMB_TAPS = 99;

// Lanes processed together. The taps of a sample lie at least 40 samples
// away (or on the sample itself), so up to 40 neighbouring samples are
// independent of one another and each keeps its own exact order of taps.
constexpr int COMB_LANES = 16;
typedef float Floats __attribute__((vector_size(COMB_LANES * sizeof(float))));
typedef double Doubles __attribute__((vector_size(COMB_LANES * sizeof(double))));

// One sample of the comb, tap by tap.
void CombSample(float* out, int64_t l, int64_t n, int64_t v, double g) {
  float value = out[l];
  for (int i = 1; i <= COMB_TAPS; ++i) {
    const int64_t t = l - i * v;
    if (t < 1) continue;
    const double tap = t == l ? value : (t < n ? out[t] : 0.0f);
    value = static_cast<float>(value + g * (TAP_WEIGHTS.w[i] * tap));
  }
  out[l] = value;
}

}  // namespace

void OpComb(uint8_t* op, SynthBuffers& buffers) {
  const double g = ReadS8(op + 1) * PERCENT;
  const int64_t v = ReadS8(op + 2) * 40;
  const int64_t n = buffers.n;
  float* out = buffers.output;
  int64_t l = 0;
  // Position 0 never serves as a tap; with spacing 0 it has none at all.
  for (; l < n && l < 1; ++l) CombSample(out, l, n, v, g);
  for (; l + COMB_LANES <= n; l += COMB_LANES) {
    Floats values;
    __builtin_memcpy(&values, out + l, sizeof values);
    for (int i = 1; i <= COMB_TAPS; ++i) {
      const double weight = TAP_WEIGHTS.w[i];
      const int64_t t0 = l - i * v;
      Doubles taps;
      if (v == 0) {
        taps = __builtin_convertvector(values, Doubles);
      } else if (t0 >= 1 && t0 + COMB_LANES <= n) {
        Floats read;
        __builtin_memcpy(&read, out + t0, sizeof read);
        taps = __builtin_convertvector(read, Doubles);
      } else if (v > 0 && t0 + COMB_LANES - 1 < 1) {
        break;  // this and every later tap lies before position 1
      } else {
        // Some lanes have the tap, some do not: one lane at a time.
        for (int k = 0; k < COMB_LANES; ++k) {
          const int64_t t = t0 + k;
          if (t < 1) continue;
          const double tap = t < n ? out[t] : 0.0f;
          values[k] = static_cast<float>(values[k] + g * (weight * tap));
        }
        continue;
      }
      const Doubles sum = __builtin_convertvector(values, Doubles) + g * (weight * taps);
      values = __builtin_convertvector(sum, Floats);
    }
    __builtin_memcpy(out + l, &values, sizeof values);
  }
  for (; l < n; ++l) CombSample(out, l, n, v, g);
}

void WriteEnvelopeSegment(float* buffer, int startPct, int startLevel, int endPct, int endLevel,
                          uint32_t n) {
  if (startPct > 100) return;
  const int d = endPct - startPct;
  if (d == 0) return;
  const double len = d * PERCENT * n;
  const float lenS = static_cast<float>(len);
  // 0.01 is a little below a hundredth, so a segment may start a sample early.
  const int64_t first = TruncToInt(n * PERCENT * startPct);
  if (len == 0) return;
  const float slope = static_cast<float>((endLevel - startLevel) * PERCENT / len);
  double value = PERCENT * startLevel;
  const int64_t last = first + TruncToInt(lenS);
  // Positions below 0 are skipped while the level advances; positions from
  // n on are neither written nor stepped.
  const int64_t end = std::min<int64_t>(last, n);
  for (int64_t p = first; p < end; ++p) {
    if (p >= 0) buffer[p] = static_cast<float>(value);
    value = value + slope;
  }
}

void OpEnvelope(uint8_t* op, SynthBuffers& buffers) {
  float* target = ModBuffer(buffers, op[0] - 0x80);
  const int p1 = op[1];
  const int p2 = p1 + op[2];
  const int p3 = p2 + ReadS8(op + 3);
  const int p4 = p3 + ReadS8(op + 4);
  const int p5 = p4 + ReadS8(op + 5);
  const int sustainLevel = ReadS8(op + 6);
  const int p6 = p5 + ReadS8(op + 7);
  const int peakLevel = ReadS8(op + 8);
  const int baseLevel = ReadS8(op + 9);
  const uint32_t n = buffers.n;
  WriteEnvelopeSegment(target, p1, baseLevel, p2, peakLevel, n);      // attack
  WriteEnvelopeSegment(target, p2, peakLevel, p3, peakLevel, n);      // hold
  WriteEnvelopeSegment(target, p3, peakLevel, p4, sustainLevel, n);   // decay
  WriteEnvelopeSegment(target, p4, sustainLevel, p5, sustainLevel, n);// sustain
  WriteEnvelopeSegment(target, p5, sustainLevel, p6, baseLevel, n);   // release
}
