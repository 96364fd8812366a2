// The voice mixer: adds every playing voice, resampled by linear interpolation and moved
// between volumes over 128-frame ramps, into the 32-bit stereo mix buffer.
//
// Positions and steps are 32.32 fixed point in 64-bit words. A voice is mixed in segments
// that end at the next loop boundary, at the end of the run or at the end of a ramp, so the
// per-frame loop only counts frames.
#include "player/mixer.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIXER_HAS_AVX2_PATH 1
// Unoptimised builds expand the vector intrinsics with deliberately undefined fill values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

std::atomic<int> allowedKernel{MIXER_KERNEL_WIDEST};

constexpr uint16_t RAMP_FRAMES = 128;
// A step whose divisor (step / 32) is 0 is replaced by that of a 40 Hz note, rounded down to
// a multiple of 32: the voice crawls on instead of standing still.
constexpr uint32_t ZERO_STEP_DIVISOR = 111848;
constexpr uint32_t ZERO_STEP_FRACTION = 3579136;

// What one frame of interpolated value v adds at volume c (v has 6 fraction bits).
inline int32_t Scaled(int64_t v, int32_t c) {
  int64_t q = v * c;
  return static_cast<int32_t>(((q >> 6) - (q >> 63)) >> 1);
}

// The mix buffer holds 32-bit sums; many loud voices may wrap them, as 32-bit adds do.
inline void Add(int32_t& sum, int32_t value) {
  sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
}

// The interpolated value, with 6 fraction bits, between s0 and s1 at fraction `fraction`.
inline int64_t Interpolate(int32_t s0, int32_t s1, uint32_t fraction) {
  return 64 * int64_t{s0} + ((int64_t{s1 - s0} * int64_t{fraction >> 1}) >> 25);
}

// Frames per output frame, whichever the direction (the step carries it in its sign).
inline uint64_t StepSize(uint64_t step) {
  return static_cast<int64_t>(step) < 0 ? 0 - step : step;
}

// The state one segment works on; the position runs on `position`, the step carries the
// direction in its sign (as a 64-bit two's complement word).
struct Segment {
  uint64_t position;
  uint64_t step;
  int32_t currentLeft, currentRight;
  int32_t rampLeft, rampRight;
};

// Mixes `count` frames reading frames through a bound: indices outside the sample's data
// and its spare frames read as 0 (the frame before the data is one of them, reached by a
// backward ping-pong pass that ends exactly on a loop start of 0).
void MixFramesBounded(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  const int64_t last = int64_t{sample.length} + 2;
  auto frame = [&](int64_t i) -> int32_t {
    return (i >= 0 && i <= last) ? sample.data[i] : 0;
  };
  for (uint32_t i = 0; i < count; i++) {
    int64_t index = static_cast<int32_t>(static_cast<uint32_t>(g.position >> 32));
    int64_t v = Interpolate(frame(index), frame(index + 1), static_cast<uint32_t>(g.position));
    Add(out[2 * i], Scaled(v, g.currentLeft));
    Add(out[2 * i + 1], Scaled(v, g.currentRight));
    g.currentRight += g.rampRight;
    g.currentLeft += g.rampLeft;
    g.position += g.step;
  }
}

// Mixes `count` frames whose reads all lie inside data[0 .. length + 2].
void MixFramesInside(const int16_t* data, Segment& g, int32_t* out, uint32_t count) {
  uint64_t p = g.position;
  const uint64_t step = g.step;
  int32_t cl = g.currentLeft, cr = g.currentRight;
  const int32_t rl = g.rampLeft, rr = g.rampRight;
  for (uint32_t i = 0; i < count; i++) {
    const int16_t* at = data + static_cast<uint32_t>(p >> 32);
    int64_t v = Interpolate(at[0], at[1], static_cast<uint32_t>(p));
    Add(out[2 * i], Scaled(v, cl));
    Add(out[2 * i + 1], Scaled(v, cr));
    cr += rr;
    cl += rl;
    p += step;
  }
  g.position = p;
  g.currentLeft = cl;
  g.currentRight = cr;
}

#ifdef MIXER_HAS_AVX2_PATH
// Eight frames at a time with AVX2, bit for bit the same as MixFramesInside. Requires reads
// inside the data and side volumes within +-2^15 over the whole segment, so that a frame's
// products fit in 32 bits: with v = 64 vh + vl (0 <= vl < 64), floor(v c / 64) is
// vh c + floor(vl c / 64), where |v| <= 2^21 + 1 keeps |vh c| below 2^30.
struct Avx2Lanes {
  __m256i index, fraction, left, right;
};

// The frame pairs (s0 in the low half, s1 in the high half of each word) of one block.
// Gathered one by one, or, when the block's frames lie within 16 frames of `base`, picked
// out of two loads of the window starting at `base`.
template <bool WINDOW>
__attribute__((target("avx2"), always_inline)) inline __m256i Pairs(const int16_t* data,
                                                                  const Avx2Lanes& lanes,
                                                                  int32_t base) {
  if (!WINDOW) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), lanes.index, 2);
  }
  const __m256i offset = _mm256_sub_epi32(lanes.index, _mm256_set1_epi32(base));
  const __m256i word = _mm256_srli_epi32(offset, 1);
  // Words of the window at even and at odd frame offsets.
  const __m256i evenWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base));
  const __m256i oddWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + base + 1));
  const __m256 even = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(evenWords, word));
  const __m256 odd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(oddWords, word));
  const __m256 oddOffset = _mm256_castsi256_ps(_mm256_slli_epi32(offset, 31));
  return _mm256_castps_si256(_mm256_blendv_ps(even, odd, oddOffset));
}

struct Avx2Steps {
  __m256i fraction, index, left, right;
};

template <bool WINDOW>
__attribute__((target("avx2"), always_inline)) inline void MixBlockAvx2(
    const int16_t* data, Avx2Lanes& lanes, const Avx2Steps& steps, int32_t base, int32_t* out) {
  const __m256i pair = Pairs<WINDOW>(data, lanes, base);
  const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
  const __m256i s1 = _mm256_srai_epi32(pair, 16);
  const __m256i d = _mm256_sub_epi32(s1, s0);
  const __m256i half = _mm256_srli_epi32(lanes.fraction, 1);
  // floor(d x half / 2^25): 48-bit products, even and odd lanes apart.
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(d, half), 25);
  const __m256i odd = _mm256_slli_epi64(
      _mm256_mul_epi32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(half, 32)), 7);
  const __m256i term = _mm256_blend_epi32(even, odd, 0xAA);
  const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(s0, 6), term);
  const __m256i vh = _mm256_srai_epi32(v, 6);
  const __m256i vl = _mm256_and_si256(v, _mm256_set1_epi32(63));

  __m256i fl = _mm256_add_epi32(_mm256_mullo_epi32(vh, lanes.left),
                                _mm256_srai_epi32(_mm256_mullo_epi32(vl, lanes.left), 6));
  __m256i fr = _mm256_add_epi32(_mm256_mullo_epi32(vh, lanes.right),
                                _mm256_srai_epi32(_mm256_mullo_epi32(vl, lanes.right), 6));
  // (floor(Q / 64) + (Q < 0)) >> 1; floor(Q / 64) is negative exactly when Q is.
  const __m256i zero = _mm256_setzero_si256();
  fl = _mm256_srai_epi32(_mm256_sub_epi32(fl, _mm256_cmpgt_epi32(zero, fl)), 1);
  fr = _mm256_srai_epi32(_mm256_sub_epi32(fr, _mm256_cmpgt_epi32(zero, fr)), 1);

  const __m256i lo = _mm256_unpacklo_epi32(fl, fr);  // frames 0, 1 | 4, 5
  const __m256i hi = _mm256_unpackhi_epi32(fl, fr);  // frames 2, 3 | 6, 7
  __m256i* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_add_epi32(_mm256_loadu_si256(o),
                                          _mm256_permute2x128_si256(lo, hi, 0x20)));
  _mm256_storeu_si256(o + 1, _mm256_add_epi32(_mm256_loadu_si256(o + 1),
                                              _mm256_permute2x128_si256(lo, hi, 0x31)));

  lanes.left = _mm256_add_epi32(lanes.left, steps.left);
  lanes.right = _mm256_add_epi32(lanes.right, steps.right);
  const __m256i nextFraction = _mm256_add_epi32(lanes.fraction, steps.fraction);
  // No carry out of the fraction exactly when the sum is at least the addend; the index
  // step holds one more than the integer step, taken back without a carry.
  const __m256i noCarry =
      _mm256_cmpeq_epi32(_mm256_max_epu32(nextFraction, steps.fraction), nextFraction);
  lanes.index = _mm256_add_epi32(lanes.index, _mm256_add_epi32(steps.index, noCarry));
  lanes.fraction = nextFraction;
}

// Blocks, from the first, whose eight frames (at most 2 frames apart) lie in a window of 16
// frames that the data holds: [base, base + 16] with base the first frame's index going
// forward, 15 below it going backward.
uint32_t WindowBlocks(const Segment& g, uint32_t length, uint32_t blocks) {
  const int64_t step = static_cast<int64_t>(g.step);
  const uint64_t stride = StepSize(g.step) * 8;
  if (stride > (uint64_t{16} << 32)) return 0;
  const int64_t position = static_cast<int64_t>(g.position);
  uint64_t fit;
  if (step >= 0) {
    // base <= length - 14, that is position < (length - 13) << 32
    const int64_t room = ((int64_t{length} - 13) << 32) - position;
    if (room <= 0) return 0;
    fit = (static_cast<uint64_t>(room) + stride - 1) / stride;
  } else {
    // base = index - 15 >= 0, that is position >= 15 << 32
    const int64_t room = position - (int64_t{15} << 32);
    if (room < 0) return 0;
    fit = static_cast<uint64_t>(room) / stride + 1;
  }
  return fit < blocks ? static_cast<uint32_t>(fit) : blocks;
}

__attribute__((target("avx2"))) void MixFramesInsideAvx2(const int16_t* data, uint32_t length,
                                                         Segment& g, int32_t* out,
                                                         uint32_t count) {
  const uint32_t blocks = count / 8;
  const uint64_t step = g.step;
  // Lane j holds frame j: integer part and fraction of its position, and its volumes.
  alignas(32) int32_t index[8];
  alignas(32) uint32_t fraction[8];
  alignas(32) int32_t left[8], right[8];
  for (int j = 0; j < 8; j++) {
    const uint64_t p = g.position + step * j;
    index[j] = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    fraction[j] = static_cast<uint32_t>(p);
    left[j] = g.currentLeft + g.rampLeft * j;
    right[j] = g.currentRight + g.rampRight * j;
  }
  Avx2Lanes lanes{_mm256_load_si256(reinterpret_cast<const __m256i*>(index)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(fraction)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(left)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(right))};
  const uint64_t step8 = step * 8;
  const Avx2Steps steps{
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8))),
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8 >> 32) + 1u)),
      _mm256_set1_epi32(g.rampLeft * 8), _mm256_set1_epi32(g.rampRight * 8)};

  const uint32_t windowed = WindowBlocks(g, length, blocks);
  const int32_t below = static_cast<int64_t>(step) < 0 ? 15 : 0;
  uint64_t position = g.position;
  uint32_t b = 0;
  for (; b < windowed; b++, position += step8) {
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(position >> 32)) - below;
    MixBlockAvx2<true>(data, lanes, steps, base, out + 16 * size_t{b});
  }
  for (; b < blocks; b++) MixBlockAvx2<false>(data, lanes, steps, 0, out + 16 * size_t{b});

  const uint32_t done = 8 * blocks;
  g.position += step * done;
  g.currentLeft += g.rampLeft * static_cast<int32_t>(done);
  g.currentRight += g.rampRight * static_cast<int32_t>(done);
  if (done < count) MixFramesInside(data, g, out + 2 * size_t{done}, count - done);
}

// Sixteen frames at a time with AVX-512, for the blocks whose frames lie in a window of
// WINDOW (32 or 64) frames: steps of at most WINDOW / 16 frames. The window is read as frame
// pairs starting at even and at odd offsets. Returns the frames mixed; the rest goes to the
// eight-frame loop.
struct Avx512Lanes {
  __m512i index, fraction, left, right;
};

template <int WINDOW, bool MONO>
__attribute__((target("avx512f"))) uint32_t MixWindowBlocksAvx512(const int16_t* data,
                                                                 uint32_t length, Segment& g,
                                                                 int32_t* out, uint32_t count) {
  const int64_t signedStep = static_cast<int64_t>(g.step);
  const uint64_t stride = StepSize(g.step) * 16;
  if (stride > (uint64_t{WINDOW} << 32)) return 0;
  const uint32_t blocks = count / 16;
  const int64_t start = static_cast<int64_t>(g.position);
  uint64_t fit;
  if (signedStep >= 0) {
    // base = the first frame's index, base + WINDOW <= length + 2
    const int64_t room = ((int64_t{length} + 3 - WINDOW) << 32) - start;
    if (room <= 0) return 0;
    fit = (static_cast<uint64_t>(room) + stride - 1) / stride;
  } else {
    // base = the first frame's index - (WINDOW - 1) >= 0
    const int64_t room = start - (int64_t{WINDOW - 1} << 32);
    if (room < 0) return 0;
    fit = static_cast<uint64_t>(room) / stride + 1;
  }
  const uint32_t windowed = fit < blocks ? static_cast<uint32_t>(fit) : blocks;
  if (windowed == 0) return 0;

  const uint64_t step = g.step;
  alignas(64) int32_t index[16];
  alignas(64) uint32_t fraction[16];
  alignas(64) int32_t left[16], right[16];
  for (int j = 0; j < 16; j++) {
    const uint64_t p = g.position + step * j;
    index[j] = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
    fraction[j] = static_cast<uint32_t>(p);
    left[j] = g.currentLeft + g.rampLeft * j;
    right[j] = g.currentRight + g.rampRight * j;
  }
  Avx512Lanes lanes{_mm512_load_si512(index), _mm512_load_si512(fraction),
                    _mm512_load_si512(left), _mm512_load_si512(right)};
  const uint64_t step16 = step * 16;
  const __m512i fractionStep =
      _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step16)));
  const __m512i indexStep =
      _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step16 >> 32)));
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i low6 = _mm512_set1_epi32(63);
  const __m512i leftStep = _mm512_set1_epi32(g.rampLeft * 16);
  const __m512i rightStep = _mm512_set1_epi32(g.rampRight * 16);
  // Frames 0..7 and 8..15 out of the pairs that unpack leaves in each 128-bit lane.
  const __m512i firstHalf = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i secondHalf = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const int32_t below = signedStep < 0 ? WINDOW - 1 : 0;

  uint64_t position = g.position;
  for (uint32_t b = 0; b < windowed; b++, position += step16) {
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(position >> 32)) - below;
    const __m512i offset = _mm512_sub_epi32(lanes.index, _mm512_set1_epi32(base));
    const __m512i word = _mm512_srli_epi32(offset, 1);
    __m512i even, odd;
    if (WINDOW == 32) {
      even = _mm512_permutexvar_epi32(word, _mm512_loadu_si512(data + base));
      odd = _mm512_permutexvar_epi32(word, _mm512_loadu_si512(data + base + 1));
    } else {
      even = _mm512_permutex2var_epi32(_mm512_loadu_si512(data + base), word,
                                       _mm512_loadu_si512(data + base + 32));
      odd = _mm512_permutex2var_epi32(_mm512_loadu_si512(data + base + 1), word,
                                      _mm512_loadu_si512(data + base + 33));
    }
    const __m512i pair = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(offset, one), even, odd);

    const __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(pair, 16), 16);
    const __m512i s1 = _mm512_srai_epi32(pair, 16);
    const __m512i d = _mm512_sub_epi32(s1, s0);
    const __m512i half = _mm512_srli_epi32(lanes.fraction, 1);
    const __m512i termEven = _mm512_srli_epi64(_mm512_mul_epi32(d, half), 25);
    const __m512i termOdd = _mm512_slli_epi64(
        _mm512_mul_epi32(_mm512_srli_epi64(d, 32), _mm512_srli_epi64(half, 32)), 7);
    const __m512i term = _mm512_mask_blend_epi32(0xAAAA, termEven, termOdd);
    const __m512i v = _mm512_add_epi32(_mm512_slli_epi32(s0, 6), term);
    const __m512i vh = _mm512_srai_epi32(v, 6);
    const __m512i vl = _mm512_and_si512(v, low6);
    __m512i fl = _mm512_add_epi32(_mm512_mullo_epi32(vh, lanes.left),
                                  _mm512_srai_epi32(_mm512_mullo_epi32(vl, lanes.left), 6));
    fl = _mm512_srai_epi32(_mm512_sub_epi32(fl, _mm512_srai_epi32(fl, 31)), 1);
    __m512i fr = fl;  // equal side volumes add equal values
    if (!MONO) {
      fr = _mm512_add_epi32(_mm512_mullo_epi32(vh, lanes.right),
                            _mm512_srai_epi32(_mm512_mullo_epi32(vl, lanes.right), 6));
      fr = _mm512_srai_epi32(_mm512_sub_epi32(fr, _mm512_srai_epi32(fr, 31)), 1);
    }

    const __m512i lo = _mm512_unpacklo_epi32(fl, fr);
    const __m512i hi = _mm512_unpackhi_epi32(fl, fr);
    int32_t* o = out + 32 * size_t{b};
    _mm512_storeu_si512(o, _mm512_add_epi32(_mm512_loadu_si512(o),
                                            _mm512_permutex2var_epi64(lo, firstHalf, hi)));
    _mm512_storeu_si512(o + 16, _mm512_add_epi32(_mm512_loadu_si512(o + 16),
                                                 _mm512_permutex2var_epi64(lo, secondHalf, hi)));

    lanes.left = _mm512_add_epi32(lanes.left, leftStep);
    if (!MONO) lanes.right = _mm512_add_epi32(lanes.right, rightStep);
    const __m512i nextFraction = _mm512_add_epi32(lanes.fraction, fractionStep);
    const __mmask16 carry = _mm512_cmplt_epu32_mask(nextFraction, fractionStep);
    const __m512i nextIndex = _mm512_add_epi32(lanes.index, indexStep);
    lanes.index = _mm512_mask_add_epi32(nextIndex, carry, nextIndex, one);
    lanes.fraction = nextFraction;
  }
  const uint32_t done = 16 * windowed;
  g.position += step * done;
  g.currentLeft += g.rampLeft * static_cast<int32_t>(done);
  g.currentRight += g.rampRight * static_cast<int32_t>(done);
  return done;
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has && allowedKernel.load(std::memory_order_relaxed) >= MIXER_KERNEL_WIDEST;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && allowedKernel.load(std::memory_order_relaxed) >= MIXER_KERNEL_AVX2;
}

// Whether a side volume stays within +-2^15 over the segment (it moves linearly).
bool Within15Bits(int32_t current, int32_t ramp, uint32_t count) {
  const int64_t last = int64_t{current} + int64_t{ramp} * (count - 1);
  return current > -32768 && current < 32768 && last > -32768 && last < 32768;
}
#endif

// Mixes one segment, choosing the loop by what the frames read and what they add.
void MixSegment(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  if (g.currentLeft == 0 && g.currentRight == 0 && g.rampLeft == 0 && g.rampRight == 0) {
    // Silent: every frame adds 0, so only the position moves.
    g.position += g.step * count;
    return;
  }
  // The frames read lie between the first and the last position of the segment (the step
  // does not change sign within it); all must read inside data[0 .. length + 2].
  __int128 first = static_cast<int64_t>(g.position);
  __int128 lastPosition = first + __int128{static_cast<int64_t>(g.step)} * (count - 1);
  __int128 low = first < lastPosition ? first : lastPosition;
  __int128 high = first < lastPosition ? lastPosition : first;
  __int128 end = (__int128{sample.length} + 2) << 32;  // index + 1 <= length + 2
  if (low < 0 || high >= end) {
    MixFramesBounded(sample, g, out, count);
    return;
  }
#ifdef MIXER_HAS_AVX2_PATH
  if (count >= 8 && HasAvx2() && Within15Bits(g.currentLeft, g.rampLeft, count) &&
      Within15Bits(g.currentRight, g.rampRight, count)) {
    uint32_t done = 0;
    if (count >= 16 && HasAvx512()) {
      const uint64_t size = StepSize(g.step);
      const bool mono = g.currentLeft == g.currentRight && g.rampLeft == g.rampRight;
      if (size <= (uint64_t{2} << 32)) {
        done = mono ? MixWindowBlocksAvx512<32, true>(sample.data, sample.length, g, out, count)
                    : MixWindowBlocksAvx512<32, false>(sample.data, sample.length, g, out, count);
      } else if (size <= (uint64_t{4} << 32)) {
        done = mono ? MixWindowBlocksAvx512<64, true>(sample.data, sample.length, g, out, count)
                    : MixWindowBlocksAvx512<64, false>(sample.data, sample.length, g, out, count);
      }
    }
    if (count - done >= 8) {
      MixFramesInsideAvx2(sample.data, sample.length, g, out + 2 * size_t{done}, count - done);
    } else if (done < count) {
      MixFramesInside(sample.data, g, out + 2 * size_t{done}, count - done);
    }
    return;
  }
#endif
  MixFramesInside(sample.data, g, out, count);
}

// Reflects the position of a voice that reached an end of its ping-pong loop, alternating
// between the ends until the position lies inside the loop. Two reflections in a row (one at
// each end) move the position by exactly 2L, which lets a far overshoot fold at once.
void Reflect(Voice& voice, int64_t loopStart, int64_t loopLength) {
  int64_t p = voice.position;
  const int64_t end = loopStart + loopLength;
  const int64_t twice = 2 * loopLength;
  bool reflect;
  if (!voice.backward) {
    reflect = true;
    if (p >= end + loopLength) {
      p -= twice * ((p - end - loopLength) / twice + 1);
      reflect = p >= end;
    }
    if (reflect) {
      p = 2 * end - 1 - p;
      voice.positionFraction = ~voice.positionFraction;
      voice.backward = 1;
    }
  } else {
    reflect = true;
    if (p < loopStart - loopLength) {
      p += twice * ((loopStart - loopLength - 1 - p) / twice + 1);
      reflect = p < loopStart;
    }
    if (reflect) {
      p = 2 * loopStart - 1 - p;
      voice.positionFraction = ~voice.positionFraction;
      voice.backward = 0;
    }
  }
  voice.position = static_cast<int32_t>(p);
}

void StopVoice(Voice& voice) {
  voice.sample = nullptr;
  voice.position = 0;
  voice.positionFraction = 0;
}

void MixVoice(Voice& voice, int32_t* out, uint32_t frames) {
  uint32_t left = frames;
  for (;;) {
    const Sample& sample = *voice.sample;
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    uint64_t position = (uint64_t{static_cast<uint32_t>(voice.position)} << 32) |
                        voice.positionFraction;

    // Distance to the boundary the voice moves towards.
    uint64_t distance;
    if (!voice.backward) {
      uint32_t boundary =
          loopEnd > static_cast<uint32_t>(voice.position) ? loopEnd : sample.length;
      distance = (uint64_t{boundary} << 32) - position;
    } else {
      distance = position - (uint64_t{sample.loopStart} << 32);
    }
    if (static_cast<int64_t>(distance) < 0) return;

    // Frames to the boundary.
    uint32_t divisor = static_cast<uint32_t>(
        ((uint64_t{voice.stepInteger} << 32) | voice.stepFraction) >> 5);
    if (divisor == 0) {
      divisor = ZERO_STEP_DIVISOR;
      voice.stepFraction = ZERO_STEP_FRACTION;
    }
    const uint64_t step = (uint64_t{voice.stepInteger} << 32) | voice.stepFraction;
    const uint64_t units = distance >> 5;
    const uint64_t toBoundary = units / divisor + (units % divisor != 0 ? 1 : 0);

    bool beyondRun = false;
    if (toBoundary != 0) {
      const uint32_t chosen = toBoundary < left ? static_cast<uint32_t>(toBoundary) : left;
      beyondRun = toBoundary > left;

      // Volume ramp: any change of the targets starts a fresh one from the volumes reached.
      const uint32_t key =
          (static_cast<uint32_t>(voice.targetLeft) << 16) | static_cast<uint32_t>(voice.targetRight);
      if (voice.rampFrames == 0 || key != voice.rampKey) {
        voice.rampKey = key;
        voice.rampRight = static_cast<int32_t>(
            ((int64_t{voice.targetRight} << 7) - voice.currentRight) >> 7);
        voice.rampLeft = static_cast<int32_t>(
            ((int64_t{voice.targetLeft} << 7) - voice.currentLeft) >> 7);
        voice.rampFrames = (voice.rampRight != 0 || voice.rampLeft != 0) ? RAMP_FRAMES : 0;
      }
      uint32_t count = chosen;
      if (voice.rampFrames != 0 && count > voice.rampFrames) count = voice.rampFrames;

      Segment g{position, voice.backward ? 0 - step : step, voice.currentLeft,
                voice.currentRight, voice.rampLeft, voice.rampRight};
      MixSegment(sample, g, out, count);
      voice.position = static_cast<int32_t>(static_cast<uint32_t>(g.position >> 32));
      voice.positionFraction = static_cast<uint32_t>(g.position);
      voice.currentLeft = g.currentLeft;
      voice.currentRight = g.currentRight;
      out += 2 * size_t{count};
      left -= count;

      if (voice.rampFrames != 0) {
        voice.rampFrames = static_cast<uint16_t>(voice.rampFrames - count);
        if (voice.rampFrames == 0) {
          voice.rampRight = 0;
          voice.rampLeft = 0;
        }
        if (count < chosen) continue;  // the ramp ended first: measure again
      }
    }
    if (beyondRun) return;

    // The voice stands on its boundary.
    switch (sample.loopType) {
      case 1: {
        if (sample.loopLength == 0) {  // no loop to wrap into
          StopVoice(voice);
          return;
        }
        int64_t p = voice.position;
        if (p > int64_t{loopEnd}) {
          p = sample.loopStart + (p - loopEnd) % sample.loopLength;
        } else {
          p -= sample.loopLength;
          if (p < 0) p = 0;
        }
        voice.position = static_cast<int32_t>(p);
        break;
      }
      case 2:
        if (sample.loopLength == 0) {
          StopVoice(voice);
          return;
        }
        Reflect(voice, sample.loopStart, sample.loopLength);
        break;
      default:
        StopVoice(voice);
        return;
    }
    if (left == 0) return;
  }
}

}  // namespace

void MixVoices(Song& song, int32_t* destination, uint32_t frames) {
  const uint32_t voiceCount = 2 * song.channelCount;
  for (uint32_t i = 0; i < voiceCount; i++) {
    Voice& voice = song.voices[i];
    if (voice.sample != nullptr) MixVoice(voice, destination, frames);
  }
}

void SetMixerKernel(MixerKernel widest) { allowedKernel.store(widest, std::memory_order_relaxed); }
