// The mixer's vector kernels: eight frames at a time with AVX2 and sixteen with AVX-512,
// bit for bit what the plain per-frame loop of player/mixer.cpp gives. Both start their
// lanes the same way and read frames out of a window of the data where the frames of a
// block lie close enough together.
#include "player/mixer_kernels.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MIXER_HAS_VECTOR_KERNELS 1
// Unoptimised builds expand the vector intrinsics with deliberately undefined fill values.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

std::atomic<int> allowedKernel{MIXER_KERNEL_WIDEST};

#ifdef MIXER_HAS_VECTOR_KERNELS

// Frames per output frame, whichever the direction (the step carries it in its sign).
uint64_t StepSize(uint64_t step) { return static_cast<int64_t>(step) < 0 ? 0 - step : step; }

// Lane j of a block holds frame j: the integer part and the fraction of its position, and
// its side volumes.
template <int LANES>
struct LaneStart {
  alignas(64) int32_t index[LANES];
  alignas(64) uint32_t fraction[LANES];
  alignas(64) int32_t left[LANES];
  alignas(64) int32_t right[LANES];

  explicit LaneStart(const Segment& g) {
    for (int j = 0; j < LANES; j++) {
      const uint64_t p = g.position + g.step * j;
      index[j] = static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
      fraction[j] = static_cast<uint32_t>(p);
      left[j] = g.currentLeft + g.rampLeft * j;
      right[j] = g.currentRight + g.rampRight * j;
    }
  }
};

// The window of a block of LANES frames: WINDOW + 1 frames of the data, from `base`, read as
// frame pairs starting at even and at odd offsets. Going forward the base is the block's
// first frame, going backward WINDOW - 1 frames below it.
template <int LANES, int WINDOW>
struct Window {
  // How far below the block's first frame the window starts.
  static int32_t Below(const Segment& g) {
    return static_cast<int64_t>(g.step) < 0 ? WINDOW - 1 : 0;
  }

  // The blocks, from the first, whose frames lie in their window, and whose window the data
  // holds (data[0 .. length + 2]): none when a block spans more than WINDOW frames.
  static uint32_t Blocks(const Segment& g, uint32_t length, uint32_t blocks) {
    const uint64_t stride = StepSize(g.step) * LANES;
    if (stride > (uint64_t{WINDOW} << 32)) return 0;
    const int64_t position = static_cast<int64_t>(g.position);
    // The last block's window is checked first: usually all fit, and no division is needed.
    const uint64_t lastBlock = stride * (blocks - 1);
    uint64_t fit;
    if (static_cast<int64_t>(g.step) >= 0) {
      // base + WINDOW <= length + 2
      const int64_t room = ((int64_t{length} + 3 - WINDOW) << 32) - position;
      if (room <= 0) return 0;
      if (static_cast<uint64_t>(room) > lastBlock) return blocks;
      fit = (static_cast<uint64_t>(room) + stride - 1) / stride;
    } else {
      // base = the first frame's index - (WINDOW - 1) >= 0
      const int64_t room = position - (int64_t{WINDOW - 1} << 32);
      if (room < 0) return 0;
      if (static_cast<uint64_t>(room) >= lastBlock) return blocks;
      fit = static_cast<uint64_t>(room) / stride + 1;
    }
    return fit < blocks ? static_cast<uint32_t>(fit) : blocks;
  }
};

// AVX2 works on eight frames, which fit a window of 16 when at most 2 frames apart. It
// requires side volumes within +-2^15 over the whole segment, so that a frame's products fit
// in 32 bits: with v = 64 vh + vl (0 <= vl < 64), floor(v c / 64) is vh c + floor(vl c / 64),
// where |v| <= 2^21 + 1 keeps |vh c| below 2^30. AVX-512 does the same on sixteen frames.
using Avx2Window = Window<8, 16>;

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
  const __m256i odd =
      _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(half, 32)), 7);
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
  _mm256_storeu_si256(
      o, _mm256_add_epi32(_mm256_loadu_si256(o), _mm256_permute2x128_si256(lo, hi, 0x20)));
  _mm256_storeu_si256(
      o + 1, _mm256_add_epi32(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));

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

__attribute__((target("avx2"))) uint32_t MixBlocksAvx2(const int16_t* data, uint32_t length,
                                                       Segment& g, int32_t* out, uint32_t count) {
  const uint32_t blocks = count / 8;
  const LaneStart<8> start(g);
  Avx2Lanes lanes{_mm256_load_si256(reinterpret_cast<const __m256i*>(start.index)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(start.fraction)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(start.left)),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(start.right))};
  const uint64_t step8 = g.step * 8;
  const Avx2Steps steps{
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8))),
      _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step8 >> 32) + 1u)),
      _mm256_set1_epi32(g.rampLeft * 8), _mm256_set1_epi32(g.rampRight * 8)};

  const uint32_t windowed = Avx2Window::Blocks(g, length, blocks);
  const int32_t below = Avx2Window::Below(g);
  uint64_t position = g.position;
  uint32_t b = 0;
  for (; b < windowed; b++, position += step8) {
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(position >> 32)) - below;
    MixBlockAvx2<true>(data, lanes, steps, base, out + 16 * size_t{b});
  }
  for (; b < blocks; b++) MixBlockAvx2<false>(data, lanes, steps, 0, out + 16 * size_t{b});
  AdvanceSegment(g, 8 * blocks);
  return 8 * blocks;
}

// Sixteen frames at a time with AVX-512, for the blocks whose frames lie in a window of
// WINDOW (32 or 64) frames: steps of at most WINDOW / 16 frames. The last block may be
// short: its lanes past the segment's end are worked out but neither read from nor added to
// the mix (the window itself lies inside the data as for a whole block). Returns the frames
// mixed; the rest goes to the eight-frame kernel.
//
// With a window of 32 a lane's frame pair is picked by one 16-bit permute out of the 33
// frames of the window: the window's first 32 frames and, in the second table, its last one.
// The lane then holds its pair's offsets into the window (s0's in the low half, s1's in the
// high half): offset x 0x10001 + 0x10000, that is (offset, offset + 1), as the offset lies
// within 0 .. 32.
//
// Lane j reads at the block's first position plus its share of the block, j x step, whose
// integer part (kept with the window's offset below the block's first frame, in the paired
// form) and fraction are the same in every block: a lane's offset and fraction are those
// plus the block's fraction, and one more where that carries.
//
// STEADY: the side volumes neither move nor fall below 0 (the most common segment). Then
// what a frame adds, ((q >> 6) + (q < 0)) >> 1 for q = v c, is floor((v c + 64 (v < 0)) / 128),
// which with c = 128 ch + cl (cl < 128) is v ch + ((v cl + 64 (v < 0)) >> 7): two products
// that fit in 32 bits (|v| <= 2^21, ch < 256) and one shift, for each side.
template <int WINDOW, bool MONO, bool RAMP, bool STEADY>
__attribute__((target("avx512f,avx512bw"))) uint32_t MixWindowBlocksAvx512(const int16_t* data,
                                                                           uint32_t length,
                                                                           Segment& g, int32_t* out,
                                                                           uint32_t count) {
  using Avx512Window = Window<16, WINDOW>;
  const uint32_t blocks = (count + 15) / 16;
  const uint32_t windowed = Avx512Window::Blocks(g, length, blocks);
  if (windowed == 0) return 0;
  // The frames of the last windowed block that belong to the segment.
  const uint32_t frames = windowed == blocks ? count : 16 * windowed;
  const uint32_t lastFrames = frames - 16 * (windowed - 1);

  constexpr uint32_t PAIRED = WINDOW == 32 ? 0x10001u : 1u;
  const int32_t below = Avx512Window::Below(g);
  // The shares: a segment's lanes from position 0.
  const LaneStart<16> start(
      Segment{0, g.step, g.currentLeft, g.currentRight, g.rampLeft, g.rampRight});
  __m512i shareIndex = _mm512_add_epi32(_mm512_load_si512(start.index), _mm512_set1_epi32(below));
  if (WINDOW == 32) {
    shareIndex = _mm512_add_epi32(_mm512_mullo_epi32(shareIndex, _mm512_set1_epi32(PAIRED)),
                                  _mm512_set1_epi32(0x10000));
  }
  const __m512i shareFraction = _mm512_load_si512(start.fraction);
  __m512i left = _mm512_load_si512(start.left);
  __m512i right = _mm512_load_si512(start.right);
  const uint64_t step16 = g.step * 16;
  const __m512i carryStep = _mm512_set1_epi32(static_cast<int32_t>(PAIRED));
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i low6 = _mm512_set1_epi32(63);
  // Multipliers of a pair's 16-bit halves (s0 low, s1 high): 64 s0, and s1 - s0.
  const __m512i first64 = _mm512_set1_epi32(64);
  const __m512i difference = _mm512_set1_epi32(0x0001FFFF);
  static_assert(!(RAMP && STEADY), "a steady segment does not ramp");
  const __m512i sixtyFour = _mm512_set1_epi32(64);
  const __m512i highLeft = _mm512_set1_epi32(g.currentLeft >> 7);
  const __m512i lowLeft = _mm512_set1_epi32(g.currentLeft & 127);
  const __m512i highRight = _mm512_set1_epi32(g.currentRight >> 7);
  const __m512i lowRight = _mm512_set1_epi32(g.currentRight & 127);
  const __m512i leftStep = _mm512_set1_epi32(g.rampLeft * 16);
  const __m512i rightStep = _mm512_set1_epi32(g.rampRight * 16);
  // Frames 0..7 and 8..15, left and right in turn, out of the left (0..15) and the right
  // (16..31) values.
  const __m512i firstHalf =
      _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
  const __m512i secondHalf =
      _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
  // The same frames, each value twice, out of one side's values.
  const __m512i firstTwice = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
  const __m512i secondTwice =
      _mm512_set_epi32(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8);

  uint64_t position = g.position;
  for (uint32_t b = 0; b < windowed; b++, position += step16) {
    const int32_t base = static_cast<int32_t>(static_cast<uint32_t>(position >> 32)) - below;
    const __m512i fraction = _mm512_add_epi32(
        _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(position))), shareFraction);
    const __mmask16 carry = _mm512_cmplt_epu32_mask(fraction, shareFraction);
    const __m512i offset = _mm512_mask_add_epi32(shareIndex, carry, shareIndex, carryStep);
    __m512i pair;
    if (WINDOW == 32) {
      pair = _mm512_permutex2var_epi16(_mm512_loadu_si512(data + base), offset,
                                       _mm512_set1_epi16(data[base + 32]));
    } else {
      const __m512i word = _mm512_srli_epi32(offset, 1);
      const __m512i even = _mm512_permutex2var_epi32(_mm512_loadu_si512(data + base), word,
                                                     _mm512_loadu_si512(data + base + 32));
      const __m512i odd = _mm512_permutex2var_epi32(_mm512_loadu_si512(data + base + 1), word,
                                                    _mm512_loadu_si512(data + base + 33));
      pair = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(offset, one), even, odd);
    }

    const __m512i d = _mm512_madd_epi16(pair, difference);
    const __m512i half = _mm512_srli_epi32(fraction, 1);
    const __m512i termEven = _mm512_srli_epi64(_mm512_mul_epi32(d, half), 25);
    const __m512i termOdd = _mm512_slli_epi64(
        _mm512_mul_epi32(_mm512_srli_epi64(d, 32), _mm512_srli_epi64(half, 32)), 7);
    const __m512i term = _mm512_mask_blend_epi32(0xAAAA, termEven, termOdd);
    const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(pair, first64), term);
    __m512i fl, fr;
    if (STEADY) {
      const __m512i negative = _mm512_and_si512(_mm512_srai_epi32(v, 31), sixtyFour);
      fl = _mm512_add_epi32(
          _mm512_mullo_epi32(v, highLeft),
          _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(v, lowLeft), negative), 7));
      if (!MONO) {
        fr = _mm512_add_epi32(
            _mm512_mullo_epi32(v, highRight),
            _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(v, lowRight), negative), 7));
      }
    } else {
      const __m512i vh = _mm512_srai_epi32(v, 6);
      const __m512i vl = _mm512_and_si512(v, low6);
      fl = _mm512_add_epi32(_mm512_mullo_epi32(vh, left),
                            _mm512_srai_epi32(_mm512_mullo_epi32(vl, left), 6));
      fl = _mm512_srai_epi32(_mm512_sub_epi32(fl, _mm512_srai_epi32(fl, 31)), 1);
      if (!MONO) {
        fr = _mm512_add_epi32(_mm512_mullo_epi32(vh, right),
                              _mm512_srai_epi32(_mm512_mullo_epi32(vl, right), 6));
        fr = _mm512_srai_epi32(_mm512_sub_epi32(fr, _mm512_srai_epi32(fr, 31)), 1);
      }
    }
    __m512i first, second;
    if (MONO) {  // equal side volumes add equal values
      first = _mm512_permutexvar_epi32(firstTwice, fl);
      second = _mm512_permutexvar_epi32(secondTwice, fl);
    } else {
      first = _mm512_permutex2var_epi32(fl, firstHalf, fr);
      second = _mm512_permutex2var_epi32(fl, secondHalf, fr);
    }
    int32_t* o = out + 32 * size_t{b};
    if (b + 1 < windowed || lastFrames == 16) {
      _mm512_storeu_si512(o, _mm512_add_epi32(_mm512_loadu_si512(o), first));
      _mm512_storeu_si512(o + 16, _mm512_add_epi32(_mm512_loadu_si512(o + 16), second));
    } else {
      // Two sums per frame: the first 2 x lastFrames of the block's 32 values.
      const uint32_t values = 2 * lastFrames;
      const __mmask16 firstMask =
          values >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << values) - 1);
      const __mmask16 secondMask =
          values > 16 ? static_cast<__mmask16>((1u << (values - 16)) - 1) : __mmask16(0);
      _mm512_mask_storeu_epi32(o, firstMask,
                               _mm512_add_epi32(_mm512_maskz_loadu_epi32(firstMask, o), first));
      _mm512_mask_storeu_epi32(
          o + 16, secondMask,
          _mm512_add_epi32(_mm512_maskz_loadu_epi32(secondMask, o + 16), second));
    }

    if (RAMP) {
      left = _mm512_add_epi32(left, leftStep);
      if (!MONO) right = _mm512_add_epi32(right, rightStep);
    }
  }
  AdvanceSegment(g, frames);
  return frames;
}

// The sixteen-frame kernel uses the 16-bit permutes and multiply-adds of AVX-512 BW besides
// the foundation.
// The sixteen-frame kernel for the segment: its side volumes alike or not, moving, steady,
// or steady with one below 0 (where a ramp to 0 overshot).
template <int WINDOW, bool MONO>
uint32_t MixWindowBlocksOf(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  if (g.rampLeft != 0 || g.rampRight != 0)
    return MixWindowBlocksAvx512<WINDOW, MONO, true, false>(sample.data, sample.length, g, out,
                                                            count);
  if (g.currentLeft >= 0 && g.currentRight >= 0)
    return MixWindowBlocksAvx512<WINDOW, MONO, false, true>(sample.data, sample.length, g, out,
                                                            count);
  return MixWindowBlocksAvx512<WINDOW, MONO, false, false>(sample.data, sample.length, g, out,
                                                           count);
}

template <int WINDOW>
uint32_t MixWindowBlocks(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
  if (g.currentLeft == g.currentRight && g.rampLeft == g.rampRight)
    return MixWindowBlocksOf<WINDOW, true>(sample, g, out, count);
  return MixWindowBlocksOf<WINDOW, false>(sample, g, out, count);
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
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

}  // namespace

uint32_t MixFramesVector(const Sample& sample, Segment& g, int32_t* out, uint32_t count) {
#ifdef MIXER_HAS_VECTOR_KERNELS
  if (count < 8 || !HasAvx2() || !Within15Bits(g.currentLeft, g.rampLeft, count) ||
      !Within15Bits(g.currentRight, g.rampRight, count))
    return 0;
  uint32_t done = 0;
  if (HasAvx512()) {
    const uint64_t size = StepSize(g.step);
    if (size <= (uint64_t{2} << 32)) {
      done = MixWindowBlocks<32>(sample, g, out, count);
    } else if (size <= (uint64_t{4} << 32)) {
      done = MixWindowBlocks<64>(sample, g, out, count);
    }
  }
  if (count - done >= 8)
    done += MixBlocksAvx2(sample.data, sample.length, g, out + 2 * size_t{done}, count - done);
  return done;
#else
  (void)sample, (void)g, (void)out, (void)count;
  return 0;
#endif
}

void SetMixerKernel(MixerKernel widest) { allowedKernel.store(widest, std::memory_order_relaxed); }
