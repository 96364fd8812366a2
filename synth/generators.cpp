// Generator ops: noise, sawtooth, sine, square, triangle and stored waves.
// Each writes its signal into scratch[0..n-1] and adds scratch to the output.
#include <cmath>

#include "synth/ops.h"

namespace {

struct Oscillator {
  uint32_t frequency;
  double amplitude;
  const float* fm;
  const float* am;
  double sign;  // -1 when the invert flag is exactly 1
};

Oscillator ReadOscillator(const uint8_t* op, const SynthBuffers& buffers) {
  return {Le16(op + 1), static_cast<double>(Le16(op + 3)), ModBuffer(buffers, ReadS8(op + 5)),
          ModBuffer(buffers, ReadS8(op + 6)), op[7] == 1 ? -1.0 : 1.0};
}

// The single-precision 1/44100 of the triangle's step.
constexpr double INV_RATE = static_cast<double>(1.0f / 44100.0f);

}  // namespace

void OpNoise(uint8_t* op, SynthBuffers& buffers) {
  const double amplitude = Le16(op + 1);
  const float* am = ModBuffer(buffers, ReadS8(op + 3));
  float* scratch = buffers.scratch;
  for (uint32_t i = 0; i < buffers.n; ++i) {
    const int32_t m = TruncToInt(amplitude * am[i]);
    if (m == 0) {
      scratch[i] = 0.0f;  // no random number is drawn here
      continue;
    }
    const int64_t r = NextNoise();
    // 32-bit arithmetic as the hardware does it, wrapping on overflow.
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(2 * (r % m) - m));
    scratch[i] = static_cast<float>(value);
  }
  AddScratchToOutputUpTo(buffers, buffers.n);
}

void OpSaw(uint8_t* op, SynthBuffers& buffers) {
  const Oscillator osc = ReadOscillator(op, buffers);
  const double g = (osc.frequency / 2) / 2;
  const double rise = 2.0 * osc.amplitude;
  float* scratch = buffers.scratch;
  float previous = static_cast<float>(-osc.amplitude);
  scratch[0] = static_cast<float>(osc.sign * osc.am[0] * previous);
  int32_t c = 1;
  for (uint32_t i = 1; i < buffers.n; ++i) {
    const double period = SYNTH_RATE / (g * (static_cast<double>(osc.fm[i]) + 1.0));
    float value = static_cast<float>(static_cast<double>(previous) + rise / period + 0.5);
    c = c + 1;
    if (c > RoundToInt(period)) {
      value = static_cast<float>(-osc.amplitude);
      c = 0;
    }
    previous = value;
    scratch[i] = static_cast<float>(osc.sign * osc.am[i] * value);
  }
  AddScratchToOutputUpTo(buffers, buffers.n);
}

void OpSine(uint8_t* op, SynthBuffers& buffers) {
  const Oscillator osc = ReadOscillator(op, buffers);
  const double v = osc.frequency / 2;
  float* scratch = buffers.scratch;
  for (uint32_t i = 0; i < buffers.n; ++i) {
    const double e = v * (static_cast<double>(osc.fm[i]) + 1.0);
    const float a = static_cast<float>(osc.amplitude * osc.am[i]);
    if (e == 0.0) {
      scratch[i] = 0.0f;
      continue;
    }
    // The phase comes from the index, not from a running sum.
    const double phase = static_cast<double>(i) * 3.1415926 / (SYNTH_RATE / e);
    scratch[i] = static_cast<float>(std::sin(phase) * a * osc.sign);
  }
  AddScratchToOutputUpTo(buffers, buffers.n);
}

void OpSquare(uint8_t* op, SynthBuffers& buffers) {
  const Oscillator osc = ReadOscillator(op, buffers);
  const double o = osc.frequency / 2;
  const float high = static_cast<float>(osc.amplitude);
  const float low = static_cast<float>(-osc.amplitude);
  float* scratch = buffers.scratch;
  scratch[0] = static_cast<float>(osc.sign * osc.am[0] * high);
  int32_t c = 1;
  for (uint32_t i = 1; i < buffers.n; ++i) {
    // The buffer value itself scales the frequency here.
    const double period = SYNTH_RATE / (o * static_cast<double>(osc.fm[i]));
    float value;
    if (c <= period / 2) {
      value = high;
      c = c + 1;
    } else {
      value = low;
      c = c + 1;
      if (c > period) c = 0;
    }
    scratch[i] = static_cast<float>(osc.sign * osc.am[i] * value);
  }
  AddScratchToOutputUpTo(buffers, buffers.n);
}

void OpTriangle(uint8_t* op, SynthBuffers& buffers) {
  const Oscillator osc = ReadOscillator(op, buffers);
  // A frequency below 2 would give a quarter period of 44100 / 0; it runs as 2.
  const int32_t w = osc.frequency / 2 < 1 ? 1 : static_cast<int32_t>(osc.frequency / 2);
  const double amplitude4 = 4 * Le16(op + 3);
  float* scratch = buffers.scratch;
  int32_t c = SYNTH_RATE / (4 * w);  // a quarter period: start mid-rise at 0
  float previous = 0.0f;
  scratch[0] = static_cast<float>(osc.sign * osc.am[0] * previous);
  for (uint32_t i = 1; i < buffers.n; ++i) {
    const double h = w * static_cast<double>(osc.fm[i]);
    const int32_t half = RoundToInt(SYNTH_RATE / (2.0 * h));
    const int32_t step = RoundToInt(amplitude4 * h * INV_RATE);
    float value;
    if (c < half) {
      c = c + 1;
      value = static_cast<float>(static_cast<double>(previous) + step);
    } else {
      c = c + 1;
      if (c <= SYNTH_RATE / h) {
        value = static_cast<float>(static_cast<double>(previous) - step);
      } else {
        value = static_cast<float>(-osc.amplitude);
        c = 0;
      }
    }
    previous = value;
    scratch[i] = static_cast<float>(osc.sign * osc.am[i] * value);
  }
  AddScratchToOutputUpTo(buffers, buffers.n);
}

double CatmullRom(float p0, float p1, float p2, float p3, float t) {
  const double a = p0, b = p1, c = p2, d = p3, u = t;
  return 0.5 *
         (2 * b + u * ((c - a) + u * ((2 * a - 5 * b + 4 * c - d) + u * (3 * b - a - 3 * c + d))));
}

namespace {

int16_t WordAt(const uint8_t* data, uint32_t j) { return static_cast<int16_t>(Le16(data + 2 * j)); }

void StoreWord(uint8_t* data, uint32_t j, int32_t value) {
  data[2 * j] = static_cast<uint8_t>(value & 0xFF);
  data[2 * j + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// First point (non-zero word) at or after `from`, or `words` when none is.
uint32_t FindPoint(const uint8_t* data, uint32_t from, uint32_t words) {
  while (from < words && WordAt(data, from) == 0) ++from;
  return from;
}

}  // namespace

void ConvertWavePoints(uint8_t* data, uint32_t words) {
  // Only the low byte counts: (b - 128) x 256; a word that becomes 0 is no point.
  uint32_t points = 0;
  for (uint32_t j = 0; j < words; ++j) {
    const int32_t value = (data[2 * j] - 128) * 256;
    StoreWord(data, j, value);
    if (value != 0) ++points;
  }
  // With fewer than four points the interpolation has no control values to
  // run on; such data keeps its converted words.
  if (points < 4) return;

  const uint32_t z0 = FindPoint(data, 0, words);
  const uint32_t z1 = FindPoint(data, z0 + 1, words);
  const uint32_t z2 = FindPoint(data, z1 + 1, words);
  float p0 = WordAt(data, z0), p1 = WordAt(data, z1), p2 = WordAt(data, z2), p3 = p2;
  uint32_t e = z1, f = z2, z3 = z2;
  uint64_t q = static_cast<uint64_t>(z2) + 1;
  while (q < words) {
    const uint32_t a = FindPoint(data, static_cast<uint32_t>(q), words);
    if (a < words) {
      p3 = WordAt(data, a);
      z3 = a;
    }
    q = static_cast<uint64_t>(a) + 1;
    const uint32_t d = f - e;
    if (d > 0) {
      const float inverse = static_cast<float>(1.0 / d);
      for (uint32_t j = 0; j < d; ++j) {
        const float t = static_cast<float>(j * static_cast<double>(inverse));
        const double value = CatmullRom(p0, p1, p2, p3, t) * static_cast<double>(0.8f);
        StoreWord(data, e + j, TruncToInt(value));
      }
    }
    p0 = p1;
    p1 = p2;
    p2 = p3;
    e = f;
    f = z3;
    q = q + 1;  // the next search starts two words after the last point
  }
}

void OpWave(uint8_t* op, SynthBuffers& buffers) {
  const uint8_t format = op[1];
  const bool repeat = op[2] == 1;
  const uint32_t words = Le32(op + 3) / 2;
  uint8_t* data = op + 7;
  if (format == 1) ConvertWavePoints(data, words);
  float* scratch = buffers.scratch;
  const uint32_t n = buffers.n;
  // With no word at all there is nothing to copy, repeated or not.
  const uint32_t m = words == 0 ? 0 : (repeat ? n : words);
  uint32_t j = 0;
  for (uint32_t i = 0; i < m && i < n; ++i) {
    scratch[i] = WordAt(data, j);
    if (++j == words) j = 0;
  }
  AddScratchToOutputUpTo(buffers, n);
}
