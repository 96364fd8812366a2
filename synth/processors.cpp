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

// One tap of one sample: out[l] += g x ((1 / i) x out[t]) when t >= 1.
inline void CombTap(float* out, int64_t l, int i, int64_t n, int64_t v, double g) {
  const int64_t t = l - i * v;
  if (t < 1) return;
  const double tap = t < n ? out[t] : 0.0f;
  out[l] = static_cast<float>(out[l] + g * (TAP_WEIGHTS.w[i] * tap));
}

// The comb over positions l.. in blocks of W x GROUPS samples, from l >= 1;
// returns where the blocks stop. `wide` holds out[0..n-1] as doubles and is
// kept equal to it block by block, so that taps need no conversion. The taps of a sample lie at
// least 40 samples away (or on the sample itself), so up to 40 neighbouring samples are independent
// of one another, and each lane keeps its own exact order of taps. W is the number of doubles in
// one register of the vector unit. Within a block the taps that lie inside 1..n-1 for every lane
// come first, in tap order, on all lanes at once; the later taps (some lanes below 1 or beyond n)
// follow lane by lane.
template <int W>
struct Vectors;
template <>
struct Vectors<2> {
  typedef float Floats __attribute__((vector_size(8)));
  typedef double Doubles __attribute__((vector_size(16)));
};
template <>
struct Vectors<4> {
  typedef float Floats __attribute__((vector_size(16)));
  typedef double Doubles __attribute__((vector_size(32)));
};
template <>
struct Vectors<8> {
  typedef float Floats __attribute__((vector_size(32)));
  typedef double Doubles __attribute__((vector_size(64)));
};

template <int W, int GROUPS>
inline __attribute__((always_inline)) int64_t CombBlocks(float* out, double* wide, int64_t l,
                                                         int64_t n, int64_t v, double g) {
  using Floats = typename Vectors<W>::Floats;
  using Doubles = typename Vectors<W>::Doubles;
  constexpr int LANES = W * GROUPS;
  static_assert(LANES <= 40, "the lanes of a block must not tap one another");
  const Doubles gain = Doubles{} + g;
  for (; l + LANES <= n; l += LANES) {
    int64_t inside;  // taps 1..inside lie within 1..n-1 for the whole block
    if (v > 0) {
      inside = (l - 1) / v;
    } else if (v < 0) {
      inside = n - LANES - l >= 0 ? (n - LANES - l) / -v : 0;
    } else {
      inside = COMB_TAPS;
    }
    const int taps = static_cast<int>(std::min<int64_t>(inside, COMB_TAPS));
    Doubles values[GROUPS];  // each holds single-precision values
    for (int k = 0; k < GROUPS; ++k) {
      Floats f;
      __builtin_memcpy(&f, out + l + W * k, sizeof f);
      values[k] = __builtin_convertvector(f, Doubles);
    }
    for (int i = 1; i <= taps; ++i) {
      const Doubles weight = Doubles{} + TAP_WEIGHTS.w[i];
      const double* read = wide + (l - i * v);
      for (int k = 0; k < GROUPS; ++k) {
        Doubles tap;
        if (v == 0) {
          tap = values[k];  // the sample itself, as it grows
        } else {
          __builtin_memcpy(&tap, read + W * k, sizeof tap);
        }
        const Floats sum = __builtin_convertvector(values[k] + gain * (weight * tap), Floats);
        values[k] = __builtin_convertvector(sum, Doubles);
      }
    }
    for (int k = 0; k < GROUPS; ++k) {
      const Floats f = __builtin_convertvector(values[k], Floats);
      __builtin_memcpy(out + l + W * k, &f, sizeof f);
    }
    for (int64_t k = 0; k < LANES && taps < COMB_TAPS; ++k) {
      for (int i = taps + 1; i <= COMB_TAPS; ++i) CombTap(out, l + k, i, n, v, g);
    }
    for (int64_t k = 0; k < LANES; ++k) wide[l + k] = out[l + k];
  }
  return l;
}

// The same blocks compiled for wider vector units: more lanes per
// instruction, the same arithmetic and so the same bits (no fused
// multiply-add is ever formed).
// Groups per block: enough lanes to hide the latency of each tap, as many
// as the unit has registers for, never more than 40.
constexpr int BASELINE_GROUPS = 10;  // 20 lanes in 10 registers of 2 doubles
constexpr int AVX2_GROUPS = 10;      // 40 lanes in 10 registers of 4 doubles
constexpr int AVX512_GROUPS = 5;     // 40 lanes in 5 registers of 8 doubles

int64_t CombBlocksBaseline(float* out, double* wide, int64_t l, int64_t n, int64_t v, double g) {
  return CombBlocks<2, BASELINE_GROUPS>(out, wide, l, n, v, g);
}
#if defined(__x86_64__) && defined(__GNUC__)
#define SYNTH_X86_KERNELS 1
__attribute__((target("avx2"))) int64_t CombBlocksAvx2(float* out, double* wide, int64_t l,
                                                       int64_t n, int64_t v, double g) {
  return CombBlocks<4, AVX2_GROUPS>(out, wide, l, n, v, g);
}
__attribute__((target("avx512f"))) int64_t CombBlocksAvx512(float* out, double* wide, int64_t l,
                                                            int64_t n, int64_t v, double g) {
  return CombBlocks<8, AVX512_GROUPS>(out, wide, l, n, v, g);
}
#endif

using CombKernel = int64_t (*)(float*, double*, int64_t, int64_t, int64_t, double);

CombKernel KernelFor(CombKernelLevel level) {
#if defined(SYNTH_X86_KERNELS)
  __builtin_cpu_init();  // may run before the runtime's own initialisation
#endif
  switch (level) {
    case COMB_KERNEL_BASELINE: return CombBlocksBaseline;
#if defined(SYNTH_X86_KERNELS)
    case COMB_KERNEL_AVX2: return __builtin_cpu_supports("avx2") ? CombBlocksAvx2 : nullptr;
    case COMB_KERNEL_AVX512: return __builtin_cpu_supports("avx512f") ? CombBlocksAvx512 : nullptr;
#endif
    default: return nullptr;
  }
}

CombKernel BestKernel() {
  for (CombKernelLevel level : {COMB_KERNEL_AVX512, COMB_KERNEL_AVX2})
    if (CombKernel k = KernelFor(level)) return k;
  return CombBlocksBaseline;
}

CombKernel combKernel = BestKernel();

}  // namespace

void OpComb(uint8_t* op, SynthBuffers& buffers) {
  const double g = ReadS8(op + 1) * PERCENT;
  const int64_t v = ReadS8(op + 2) * 40;
  const int64_t n = buffers.n;
  float* out = buffers.output;
  // Position 0 never serves as a tap; with spacing 0 it has none at all.
  for (int i = 1; i <= COMB_TAPS && n > 0; ++i) CombTap(out, 0, i, n, v, g);
  // The blocks read their taps from a double-precision copy of the output.
  double* wide = ObtainOpMemory(static_cast<size_t>(n));
  int64_t l = 1;
  if (wide) {
    for (int64_t i = 0; i < n; ++i) wide[i] = out[i];
    l = combKernel(out, wide, 1, n, v, g);
    ReleaseOpMemory(wide, static_cast<size_t>(n));
  }
  for (; l < n; ++l) {
    for (int i = 1; i <= COMB_TAPS; ++i) CombTap(out, l, i, n, v, g);
  }
}

bool UseCombKernel(CombKernelLevel level) {
  CombKernel k = level == COMB_KERNEL_BEST ? BestKernel() : KernelFor(level);
  if (!k) return false;
  combKernel = k;
  return true;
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
  WriteEnvelopeSegment(target, p1, baseLevel, p2, peakLevel, n);        // attack
  WriteEnvelopeSegment(target, p2, peakLevel, p3, peakLevel, n);        // hold
  WriteEnvelopeSegment(target, p3, peakLevel, p4, sustainLevel, n);     // decay
  WriteEnvelopeSegment(target, p4, sustainLevel, p5, sustainLevel, n);  // sustain
  WriteEnvelopeSegment(target, p5, sustainLevel, p6, baseLevel, n);     // release
}
