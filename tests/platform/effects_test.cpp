// The reverb, the compressor and the chain that runs them on 16-bit blocks, measured:
// impulse-response structure, tail energy and decay times per octave band of the reverb;
// static curve, time constants and look-ahead of the compressor; rounding, saturation and
// configuration of the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "platform/effects/compressor.h"
#include "platform/effects/effects_chain.h"
#include "platform/effects/reverb.h"

// Counts the calling thread's allocations, to show that processing allocates nothing.
namespace {
thread_local uint64_t allocations = 0;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr double FS = 48000.0;
constexpr double FULL_SCALE = 32768.0;

struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

double Db(double power) { return 10.0 * std::log10(power); }
double AmplitudeDb(double amplitude) { return 20.0 * std::log10(amplitude); }
double FromDb(double db) { return std::pow(10.0, db / 20.0); }

// ---- reverb helpers ----

ReverbParams OurReverb() { return {0.0f, -20.0f, 3000.0f, 0.001f}; }

// Response to an impulse at frame 0 of the given height in each channel.
Stereo ImpulseResponse(const ReverbParams& params, double seconds, float left = 1.0f,
                       float right = 0.0f) {
  auto reverb = std::make_unique<Reverb>();
  EXPECT_EQ(reverb->SetAllParameters(params), 0);
  Stereo s(static_cast<size_t>(seconds * FS));
  s.l[0] = left;
  s.r[0] = right;
  reverb->Process(s.l.data(), s.r.data(), static_cast<uint32_t>(s.size()));
  return s;
}

// Second-order band-pass, 0 dB at the centre, one octave wide.
struct BandPass {
  double b0, b2, a1, a2, z1 = 0, z2 = 0;
  explicit BandPass(double f) {
    const double w = 2.0 * M_PI * f / FS;
    const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * w / std::sin(w));
    const double a0 = 1.0 + alpha;
    b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  }
  double Run(double x) {
    const double y = b0 * x + z1;
    z1 = -a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Energy per frame of both channels of the wet part (the direct sound is at frame 0 only),
// through a band-pass at `band` Hz, or unfiltered for band 0.
std::vector<double> TailEnergy(const Stereo& s, double band) {
  BandPass fl(band > 0 ? band : 1000.0), fr(band > 0 ? band : 1000.0);
  std::vector<double> e(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const double l = i == 0 ? 0.0 : s.l[i], r = i == 0 ? 0.0 : s.r[i];
    const double a = band > 0 ? fl.Run(l) : l, b = band > 0 ? fr.Run(r) : r;
    e[i] = a * a + b * b;
  }
  return e;
}

// Decay time by backward integration: a line fitted to the decay curve from -5 to -35 dB,
// extended to -60 dB.
double DecayTime(const std::vector<double>& energy) {
  std::vector<double> curve(energy.size() + 1, 0.0);
  for (size_t i = energy.size(); i-- > 0;) curve[i] = curve[i + 1] + energy[i];
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
  for (size_t i = 0; i < energy.size(); ++i) {
    const double db = Db(curve[i] / curve[0]);
    if (db > -5.0) continue;
    if (db < -35.0) break;
    sx += i, sy += db, sxx += double(i) * i, sxy += i * db, ++n;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // dB per frame
  return -60.0 / slope / FS;
}

// Decay time of each of the four loops at frequency f, from the reverb time and the treble
// ratio alone: -60 dB per reverb time at DC, a first-order damping that reaches -60 dB per
// ratio x time at half the sample rate. Returns the shortest and the longest.
std::pair<double, double> LoopDecayTimes(double timeMs, double ratio, double f) {
  const int loops[4] = {2160, 3055, 2569, 3633};
  double lo = 1e9, hi = 0;
  for (int n : loops) {
    const double dbPerLoop = 60.0 * n / (FS * timeMs / 1000.0);
    const double h = 0.5 * (1.0 - FromDb(-dbPerLoop * (1.0 / ratio - 1.0)));
    const double w = 2.0 * M_PI * f / FS;
    const double re = (1.0 - h) + h * std::cos(w), im = h * std::sin(w);
    const double damping = -Db(re * re + im * im);
    const double t = 60.0 / ((dbPerLoop + damping) * FS / n);
    lo = std::min(lo, t), hi = std::max(hi, t);
  }
  return {lo, hi};
}

// ---- compressor helpers ----

CompressorParams OurCompressor() { return {8.0f, 1.0f, 200.0f, -22.0f, 2.0f, 4.0f}; }

// Runs a signal through a fresh compressor; returns the output.
Stereo Compress(const CompressorParams& params, const Stereo& in) {
  Compressor c;
  EXPECT_EQ(c.SetAllParameters(params), 0);
  Stereo out = in;
  c.Process(out.l.data(), out.r.data(), static_cast<uint32_t>(out.size()));
  return out;
}

// Constant |x| in both channels, changing from `before` to `after` dBFS at frame `step`.
Stereo Step(double beforeDb, double afterDb, size_t step, size_t n) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i)
    s.l[i] = s.r[i] = static_cast<float>(FULL_SCALE * FromDb(i < step ? beforeDb : afterDb));
  return s;
}

// The gain the compressor applied at each frame (output n carries input n - 2).
std::vector<double> Gains(const Stereo& in, const Stereo& out) {
  std::vector<double> g(in.size(), 0.0);
  for (size_t i = Compressor::DELAY_FRAMES; i < in.size(); ++i)
    g[i] = out.l[i] / in.l[i - Compressor::DELAY_FRAMES];
  return g;
}

// ================= reverb =================

TEST(Reverb, ImpulseResponseStructure) {
  const Stereo fromLeft = ImpulseResponse(OurReverb(), 0.1, 1.0f, 0.0f);
  const Stereo fromRight = ImpulseResponse(OurReverb(), 0.1, 0.0f, 1.0f);
  struct Point {
    bool impulseRight;
    size_t frame;
    bool right;
    double value;
  };
  // The direct sound, then the first arrivals of the combs through the allpass stages;
  // the left input feeds combs 0 and 3, the right one comb 1 and, inverted, comb 2.
  const Point points[] = {
      {false, 0, false, 0.99499},     {false, 0, true, 0.0},         {false, 1558, true, -0.03182},
      {false, 2160, false, 0.03091},  {false, 2762, true, -0.01856}, {false, 2917, false, 0.03182},
      {false, 3364, false, -0.01115}, {false, 3633, true, 0.03075},  {true, 0, true, 0.99499},
      {true, 1853, true, 0.03182},    {true, 2453, false, 0.03182},  {true, 2569, false, -0.03075},
      {true, 3055, true, 0.03091},
  };
  for (const Point& p : points) {
    const Stereo& s = p.impulseRight ? fromRight : fromLeft;
    EXPECT_NEAR(p.right ? s.r[p.frame] : s.l[p.frame], p.value, 1e-5)
        << (p.impulseRight ? "impulse right" : "impulse left") << ", frame " << p.frame
        << (p.right ? " right" : " left");
  }
  // Nothing wet before the first arrivals.
  for (size_t i = 1; i < 2160; ++i) ASSERT_LT(std::fabs(fromLeft.l[i]), 1e-20) << "left " << i;
  for (size_t i = 1; i < 1558; ++i) ASSERT_LT(std::fabs(fromLeft.r[i]), 1e-20) << "right " << i;
  for (size_t i = 1; i < 2453; ++i) ASSERT_LT(std::fabs(fromRight.l[i]), 1e-20) << "left " << i;
  for (size_t i = 1; i < 1853; ++i) ASSERT_LT(std::fabs(fromRight.r[i]), 1e-20) << "right " << i;
}

TEST(Reverb, TailEnergy) {
  struct Case {
    bool both;
    double left, right, total;  // dB relative to one unit impulse
  };
  const Case cases[] = {{false, -22.7, -22.9, -19.8}, {true, -19.8, -19.8, -16.8}};
  for (const Case& c : cases) {
    const Stereo s = ImpulseResponse(OurReverb(), 10.0, 1.0f, c.both ? 1.0f : 0.0f);
    double l = 0, r = 0;
    for (size_t i = 1; i < s.size(); ++i)
      l += double(s.l[i]) * s.l[i], r += double(s.r[i]) * s.r[i];
    EXPECT_NEAR(Db(l), c.left, 0.1) << "both " << c.both;
    EXPECT_NEAR(Db(r), c.right, 0.1) << "both " << c.both;
    EXPECT_NEAR(Db(l + r), c.total, 0.1) << "both " << c.both;
  }
}

TEST(Reverb, WetAndDryFollowMixAndInputGain) {
  // Reference: the tail energy at fReverbMix -20 dB and unit input gain, per reverb time.
  struct Case {
    float inGain, mix, time;
  };
  const Case cases[] = {{0, -20, 3000},  {0, 0, 3000},     {0, -3, 3000},  {0, -40, 3000},
                        {-6, -20, 3000}, {-20, -10, 3000}, {0, -96, 3000}, {0, -20, 1000},
                        {0, -6, 1000},   {-12, -1, 1000}};
  auto tail = [](const Stereo& s) {
    double e = 0;
    for (size_t i = 1; i < s.size(); ++i) e += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    return Db(e);
  };
  for (const Case& c : cases) {
    const Stereo s = ImpulseResponse({c.inGain, c.mix, c.time, 0.001f}, 2.5 * c.time / 1000.0);
    const Stereo ref = ImpulseResponse({0, -20, c.time, 0.001f}, 2.5 * c.time / 1000.0);
    const double m = std::pow(10.0, c.mix / 10.0);
    // Direct sound: the input gain times the dry share of the power.
    EXPECT_NEAR(s.l[0], FromDb(c.inGain) * std::sqrt(1.0 - m), 1e-6) << c.mix << " " << c.inGain;
    // Tail: the wet share of the power, scaled by the input gain.
    EXPECT_NEAR(tail(s) - tail(ref), c.mix + 20.0 + c.inGain, 0.01) << c.mix << " " << c.inGain;
  }
  // At 3 s the tail sits 0.2 dB above fReverbMix.
  EXPECT_NEAR(tail(ImpulseResponse(OurReverb(), 7.5)), -19.8, 0.05);
}

TEST(Reverb, OctaveBandDecayTimesAtOurSettings) {
  const Stereo s = ImpulseResponse(OurReverb(), 9.0);
  struct Case {
    double band, seconds;
  };
  // 0 is the unfiltered response.
  const Case cases[] = {{250, 3.0},   {500, 2.97},   {1000, 2.9}, {2000, 2.75},
                        {4000, 2.44}, {8000, 1.975}, {0, 2.63}};
  for (const Case& c : cases) {
    const double t = DecayTime(TailEnergy(s, c.band));
    EXPECT_NEAR(t, c.seconds, 0.03 * c.seconds) << c.band << " Hz";
  }
}

TEST(Reverb, DecayTimesFollowTimeAndTrebleRatio) {
  // Octave bands up to 4 kHz against the loops' decay at the band's centre, for several
  // settings; above that the filter's skirts let the slower lower frequencies dominate.
  struct Case {
    float time, ratio;
  };
  const Case cases[] = {{3000, 0.001f}, {3000, 0.999f}, {1000, 0.999f}, {500, 0.999f},
                        {1000, 0.5f},   {1000, 0.1f},   {2000, 0.3f}};
  for (const Case& c : cases) {
    const Stereo s = ImpulseResponse({0, 0, c.time, c.ratio}, 2.5 * c.time / 1000.0 + 0.5);
    for (double band : {250.0, 500.0, 1000.0, 2000.0, 4000.0}) {
      const auto [lo, hi] = LoopDecayTimes(c.time, c.ratio, band);
      const double t = DecayTime(TailEnergy(s, band));
      EXPECT_GE(t, 0.96 * lo) << c.time << " ms, ratio " << c.ratio << ", " << band << " Hz";
      EXPECT_LE(t, 1.04 * hi) << c.time << " ms, ratio " << c.ratio << ", " << band << " Hz";
    }
  }
}

TEST(Reverb, TailNeverTurnsDenormal) {
  // A decaying tail would reach the slow denormal range after about 760 dB; at 300 ms that is
  // 3.8 s. It settles above instead, so the cost of silence stays that of sound.
  const Stereo s = ImpulseResponse({0, -20, 300, 0.001f}, 12.0, 32767.0f, 0.0f);
  size_t denormal = 0;
  for (size_t i = 0; i < s.size(); ++i)
    denormal += std::fpclassify(s.l[i]) == FP_SUBNORMAL || std::fpclassify(s.r[i]) == FP_SUBNORMAL;
  EXPECT_EQ(denormal, 0u);
}

TEST(Reverb, RejectsOutOfRangeParameters) {
  const ReverbParams bad[] = {
      {1.0f, -20, 3000, 0.001f}, {-97.0f, -20, 3000, 0.001f}, {0, 0.5f, 3000, 0.001f},
      {0, -97.0f, 3000, 0.001f}, {0, -20, 0.0f, 0.001f},      {0, -20, 3001.0f, 0.001f},
      {0, -20, 3000, 0.0f},      {0, -20, 3000, 1.0f},        {0, -20, NAN, 0.001f},
  };
  Reverb reverb;
  ASSERT_EQ(reverb.SetAllParameters(OurReverb()), 0);
  for (const ReverbParams& p : bad) {
    EXPECT_EQ(reverb.SetAllParameters(p), -1)
        << p.fInGain << " " << p.fReverbMix << " " << p.fReverbTime << " " << p.fHighFreqRTRatio;
    ReverbParams kept;
    reverb.GetAllParameters(&kept);
    EXPECT_EQ(kept.fReverbMix, -20.0f);
    EXPECT_EQ(kept.fReverbTime, 3000.0f);
  }
  // The limits themselves are accepted.
  EXPECT_EQ(reverb.SetAllParameters({-96.0f, -96.0f, 0.001f, 0.999f}), 0);
  EXPECT_EQ(reverb.SetAllParameters({0.0f, 0.0f, 3000.0f, 0.001f}), 0);
}

// ================= compressor =================

TEST(Compressor, StaticCurveAtOurSettings) {
  // Constant |x| in both channels; compression starts at -15.98 dBFS, slope 1/2 above, +8 dB
  // always; the levels between powers of two show the piecewise-linear log and exp.
  struct Case {
    double in, out;
  };
  const Case cases[] = {{-40, -32.0},  {-20, -12.0}, {-16, -8.0},
                        {-12, -5.563}, {-6, -2.643}, {0, 0.428}};
  for (const Case& c : cases) {
    const Stereo in = Step(c.in, c.in, 0, 9600);
    const Stereo out = Compress(OurCompressor(), in);
    EXPECT_NEAR(AmplitudeDb(out.l.back() / FULL_SCALE), c.out, 0.01) << c.in << " dBFS";
    EXPECT_EQ(out.l.back(), out.r.back());
  }
  // A 1 kHz sine peaking at -6 dBFS: the detector follows |x|, so peaks come out at -2.37.
  Stereo sine(48000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine.l[i] = sine.r[i] =
        static_cast<float>(FULL_SCALE * FromDb(-6) * std::sin(2 * M_PI * i / 48));
  const Stereo out = Compress(OurCompressor(), sine);
  const float peak = *std::max_element(out.l.begin() + 24000, out.l.end());
  EXPECT_NEAR(AmplitudeDb(peak / FULL_SCALE), -2.37, 0.01);
}

TEST(Compressor, StaticCurveAtExactOctaves) {
  // Threshold -30.103 dB: compression starts at 2^-4 of full scale (2048). Levels at
  // powers of two make the piecewise-linear log exact, so each output is worked by hand.
  constexpr float THR = -30.103f;
  struct Case {
    float ratio, gain, left, right, outLeft, outRight;
  };
  const Case cases[] = {
      {2, 0, 8192, 8192, 4096, 4096},            // 2 octaves over: 1 octave less
      {4, 0, 8192, -8192, 3072, -3072},          // 1.5 octaves less: 2^-2 x 1.5
      {100, 0, 8192, 8192, 2088.96f, 2088.96f},  // 1.98 octaves less: 2^-2 x 1.02
      {1, 0, 8192, 8192, 8192, 8192},            // ratio 1: no compression
      {2, 0, 32768, 32768, 8192, 8192},          // 4 over: 2 less
      {2, 0, 16384, 0, 8192, 0},                 // the detector takes the mean of |L| and |R|
      {2, 0, 1024, 1024, 1024, 1024},            // below the threshold
      {2, 6.0206f, 1024, 1024, 2048, 2048},      // fGain applies below the threshold too
      {2, 0, 11585, 11585, 5192.71f, 5192.71f},  // 2^13.5: log reads 1.4142 over 2^13
  };
  for (const Case& c : cases) {
    Stereo in(4800);
    std::fill(in.l.begin(), in.l.end(), c.left);
    std::fill(in.r.begin(), in.r.end(), c.right);
    const Stereo out = Compress({c.gain, 1.0f, 200.0f, THR, c.ratio, 4.0f}, in);
    EXPECT_NEAR(out.l.back(), c.outLeft, 2e-4 * std::fabs(c.outLeft))
        << "ratio " << c.ratio << " in " << c.left << "/" << c.right;
    EXPECT_NEAR(out.r.back(), c.outRight, 2e-4 * std::fabs(c.outRight))
        << "ratio " << c.ratio << " in " << c.left << "/" << c.right;
  }
}

TEST(Compressor, BelowThresholdIsTheGainTwoFramesLate) {
  // Any signal whose mean |x| stays under -15.98 dBFS comes out exactly +8 dB and two
  // frames late, whatever fPredelay says.
  std::mt19937 rng(5);
  const float peak = static_cast<float>(FULL_SCALE * FromDb(-16.1));
  std::uniform_real_distribution<float> u(-peak, peak);
  Stereo in(48000);
  for (size_t i = 0; i < in.size(); ++i) in.l[i] = u(rng), in.r[i] = u(rng);
  const double makeup = FromDb(8.0);
  for (float predelay : {0.0f, 0.5f, 2.0f, 4.0f}) {
    CompressorParams p = OurCompressor();
    p.fPredelay = predelay;
    const Stereo out = Compress(p, in);
    EXPECT_EQ(out.l[0], 0.0f);
    EXPECT_EQ(out.r[1], 0.0f);
    double worst = 0;
    for (size_t i = 2; i < in.size(); ++i) {
      worst = std::max(worst, std::fabs(out.l[i] - in.l[i - 2] * makeup));
      worst = std::max(worst, std::fabs(out.r[i] - in.r[i - 2] * makeup));
    }
    EXPECT_LT(worst, 1e-6 * peak * makeup) << "predelay " << predelay;
  }
}

TEST(Compressor, AttackAndReleaseAtOurSettings) {
  // Steps of constant |x|; the share of the change in gain reduction (dB) reached, in ms
  // from the first frame at the new level. Digital silence reads as -186.6 dBFS.
  struct Case {
    double from, to, share, ms, tolerance;
  };
  const Case cases[] = {
      {-40, -6, 0.5, 0.92, 0.05}, {-40, -6, 0.9, 1.67, 0.05}, {-40, -6, 0.99, 2.67, 0.05},
      {0, -12, 0.5, 62.0, 1.0},   {0, -12, 0.9, 190.0, 2.0},  {-6, -30, 1.0, 46.5, 1.0},
  };
  const size_t step = 4800;
  for (const Case& c : cases) {
    const Stereo in = Step(c.from, c.to, step, step + 48000);
    const std::vector<double> g = Gains(in, Compress(OurCompressor(), in));
    const double before = g[step - 1], after = g.back();
    size_t reached = 0;
    for (size_t i = step; i < g.size() && !reached; ++i)
      if ((AmplitudeDb(g[i]) - AmplitudeDb(before)) / (AmplitudeDb(after) - AmplitudeDb(before)) >=
          c.share - 1e-9)
        reached = i - step;
    ASSERT_GT(reached, 0u);
    EXPECT_NEAR(reached / 48.0, c.ms, c.tolerance) << c.from << " -> " << c.to << ", " << c.share;
  }

  // Into digital silence: probe the gain with a short quiet signal k frames after the drop.
  size_t gone = 0;
  for (size_t k = 150; k < 400 && !gone; ++k) {
    Stereo in = Step(-6, -60, step, step + k + 8);
    std::fill(in.l.begin() + step, in.l.begin() + step + k, 0.0f);
    std::fill(in.r.begin() + step, in.r.begin() + step + k, 0.0f);
    const std::vector<double> g = Gains(in, Compress(OurCompressor(), in));
    if (g[step + k + 2] >= FromDb(8.0) * (1 - 1e-6)) gone = k;
  }
  EXPECT_NEAR(gone / 48.0, 4.95, 0.1);
}

TEST(Compressor, NinetyPercentOfAStepTakesTheAttackOrReleaseTime) {
  // Levels at exact octaves with compression starting 8 octaves down, ratio 2: the
  // envelope goes between -7 and -1 octaves; at 90 % of the way up it reads -1.6 octaves,
  // a gain of 2^-4 x 1.8; at 90 % of the way down -6.4 octaves, a gain of 2^-1 x 1.2.
  const float thr = static_cast<float>(-9.0 * 6.0205999132796239);
  struct Case {
    float attack, release;
    bool up;
  };
  const Case cases[] = {{0.5f, 200, true}, {1, 200, true},  {10, 200, true},  {100, 200, true},
                        {1, 50, false},    {1, 200, false}, {1, 1000, false}, {1, 3000, false}};
  const size_t step = 48000;
  for (const Case& c : cases) {
    const double ms = c.up ? c.attack : c.release;
    const double lowDb = -7 * 6.0205999132796239, highDb = -6.0205999132796239;
    const Stereo in =
        Step(c.up ? lowDb : highDb, c.up ? highDb : lowDb, step, step + size_t(ms * 96) + 100);
    // Settle first: the long attack needs more than the default lead-in.
    CompressorParams p{0, c.attack, c.release, thr, 2, 4};
    Compressor comp;
    ASSERT_EQ(comp.SetAllParameters(p), 0);
    Stereo out = in;
    comp.Process(out.l.data(), out.r.data(), static_cast<uint32_t>(out.size()));
    const std::vector<double> g = Gains(in, out);
    size_t reached = 0;
    for (size_t i = step; i < g.size() && !reached; ++i)
      if (c.up ? g[i] <= 0.1125 : g[i] >= 0.6) reached = i - step + 1;  // envelope updates
    // One frame, or 0.02 % over the longest times (single-precision envelope).
    EXPECT_NEAR(double(reached), ms * 48.0, std::max(1.0, 2e-4 * ms * 48.0))
        << (c.up ? "attack " : "release ") << ms;
  }
}

TEST(Compressor, RejectsOutOfRangeParameters) {
  const CompressorParams good = OurCompressor();
  auto with = [&](int field, float v) {
    CompressorParams p = good;
    float* f[] = {&p.fGain, &p.fAttack, &p.fRelease, &p.fThreshold, &p.fRatio, &p.fPredelay};
    *f[field] = v;
    return p;
  };
  struct Case {
    int field;
    float value;
  };
  const Case bad[] = {{0, -61},   {0, 61},   {1, 0.009f}, {1, 501},   {2, 49},
                      {2, 3001},  {3, -61},  {3, 0.1f},   {4, 0.99f}, {4, 101},
                      {5, -0.1f}, {5, 4.1f}, {4, NAN}};
  Compressor c;
  ASSERT_EQ(c.SetAllParameters(good), 0);
  for (const Case& b : bad) {
    EXPECT_EQ(c.SetAllParameters(with(b.field, b.value)), -1) << b.field << " " << b.value;
    CompressorParams kept;
    c.GetAllParameters(&kept);
    EXPECT_EQ(kept.fThreshold, -22.0f);
    EXPECT_EQ(kept.fRatio, 2.0f);
  }
  EXPECT_EQ(c.SetAllParameters({-60, 0.01f, 50, -60, 1, 0}), 0);
  EXPECT_EQ(c.SetAllParameters({60, 500, 3000, 0, 100, 4}), 0);
}

// ================= chain =================

// Music-like test input: two tones, noise, a burst at full scale and a silent gap.
std::vector<int16_t> TestSignal(size_t frames) {
  std::vector<int16_t> s(2 * frames);
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 1500.0);
  for (size_t i = 0; i < frames; ++i) {
    const double t = i / FS;
    double l = 9000 * std::sin(2 * M_PI * 220 * t) + noise(rng);
    double r = 7000 * std::sin(2 * M_PI * 331 * t + 1) + noise(rng);
    if (i % 24000 > 18000) l = r = (i / 40) % 2 ? 32767 : -32768;  // full-scale square bursts
    if (i % 24000 < 2000) l = r = 0;                               // digital silence
    s[2 * i] = static_cast<int16_t>(std::clamp(l, -32768.0, 32767.0));
    s[2 * i + 1] = static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
  }
  return s;
}

TEST(EffectsChain, SetLikeTheStartSequence) {
  EffectsChain chain;
  EffectType types[EFFECTS_MAX];
  EXPECT_EQ(chain.GetEffects(types), 0u);

  ASSERT_EQ(chain.SetEffects(nullptr, 0), 0);  // clear
  EXPECT_EQ(chain.GetEffects(types), 0u);
  const EffectType compressorOnly[] = {EFFECT_COMPRESSOR};
  ASSERT_EQ(chain.SetEffects(compressorOnly, 1), 0);
  EXPECT_EQ(chain.FindEffect(EFFECT_COMPRESSOR, 0), 0);
  EXPECT_EQ(chain.FindEffect(EFFECT_REVERB, 0), -1);
  const EffectType both[] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  ASSERT_EQ(chain.SetEffects(both, 2), 0);  // replaces the compressor-only chain

  ASSERT_EQ(chain.GetEffects(types), 2u);
  EXPECT_EQ(types[0], EFFECT_REVERB);
  EXPECT_EQ(types[1], EFFECT_COMPRESSOR);
  const int32_t c = chain.FindEffect(EFFECT_COMPRESSOR, 0), r = chain.FindEffect(EFFECT_REVERB, 0);
  ASSERT_EQ(c, 1);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(chain.FindEffect(EFFECT_COMPRESSOR, 1), -1);
  EXPECT_EQ(chain.SetCompressorParams(c, OurCompressor()), 0);
  EXPECT_EQ(chain.SetReverbParams(r, OurReverb()), 0);

  CompressorParams cp;
  ReverbParams rp;
  ASSERT_EQ(chain.GetCompressorParams(c, &cp), 0);
  ASSERT_EQ(chain.GetReverbParams(r, &rp), 0);
  const float gotC[] = {cp.fGain, cp.fAttack, cp.fRelease, cp.fThreshold, cp.fRatio, cp.fPredelay};
  const float wantC[] = {8.0f, 1.0f, 200.0f, -22.0f, 2.0f, 4.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gotC[i], wantC[i]) << "compressor field " << i;
  const float gotR[] = {rp.fInGain, rp.fReverbMix, rp.fReverbTime, rp.fHighFreqRTRatio};
  const float wantR[] = {0.0f, -20.0f, 3000.0f, 0.001f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gotR[i], wantR[i]) << "reverb field " << i;

  // Wrong type or position, bad values, too many effects: refused, nothing changes.
  EXPECT_EQ(chain.SetReverbParams(c, OurReverb()), -1);
  EXPECT_EQ(chain.SetCompressorParams(r, OurCompressor()), -1);
  EXPECT_EQ(chain.SetCompressorParams(2, OurCompressor()), -1);
  EXPECT_EQ(chain.GetReverbParams(c, &rp), -1);
  EXPECT_EQ(chain.SetCompressorParams(c, {8, 1, 200, -22, 0.5f, 4}), -1);
  ASSERT_EQ(chain.GetCompressorParams(c, &cp), 0);
  EXPECT_EQ(cp.fRatio, 2.0f);
  const EffectType three[] = {EFFECT_REVERB, EFFECT_COMPRESSOR, EFFECT_REVERB};
  EXPECT_EQ(chain.SetEffects(three, 3), -1);
  const EffectType unknown[] = {static_cast<EffectType>(7)};
  EXPECT_EQ(chain.SetEffects(unknown, 1), -1);
  EXPECT_EQ(chain.GetEffects(types), 2u);
}

TEST(EffectsChain, OutputIsTheEffectsInOrderRoundedAndSaturated) {
  // The chain against the effects run by hand in float on the whole signal, then rounded
  // to nearest and clamped, for each configuration and several block sizes.
  struct Case {
    std::vector<EffectType> types;
    uint32_t block;
  };
  const Case cases[] = {{{}, 1024},
                        {{EFFECT_COMPRESSOR}, 1024},
                        {{EFFECT_REVERB, EFFECT_COMPRESSOR}, 1024},
                        {{EFFECT_REVERB, EFFECT_COMPRESSOR}, 1000},
                        {{EFFECT_REVERB, EFFECT_COMPRESSOR}, 4096},
                        {{EFFECT_REVERB, EFFECT_COMPRESSOR}, 7},
                        {{EFFECT_COMPRESSOR, EFFECT_REVERB}, 1024},
                        {{EFFECT_REVERB}, 333}};
  const size_t frames = 96000;
  const std::vector<int16_t> input = TestSignal(frames);
  for (const Case& c : cases) {
    EffectsChain chain;
    ASSERT_EQ(chain.SetEffects(c.types.data(), static_cast<uint32_t>(c.types.size())), 0);
    Stereo ref(frames);
    for (size_t i = 0; i < frames; ++i) ref.l[i] = input[2 * i], ref.r[i] = input[2 * i + 1];
    for (size_t e = 0; e < c.types.size(); ++e) {
      if (c.types[e] == EFFECT_REVERB) {
        ASSERT_EQ(chain.SetReverbParams(e, OurReverb()), 0);
        auto reverb = std::make_unique<Reverb>();
        reverb->SetAllParameters(OurReverb());
        reverb->Process(ref.l.data(), ref.r.data(), frames);
      } else {
        ASSERT_EQ(chain.SetCompressorParams(e, OurCompressor()), 0);
        Compressor comp;
        comp.SetAllParameters(OurCompressor());
        comp.Process(ref.l.data(), ref.r.data(), frames);
      }
    }
    std::vector<int16_t> out(2 * frames);
    for (size_t at = 0; at < frames; at += c.block) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(c.block, frames - at));
      chain.Process(&input[2 * at], &out[2 * at], n);
    }
    size_t clamped = 0, mismatches = 0;
    for (size_t i = 0; i < 2 * frames; ++i) {
      const float v = i % 2 ? ref.r[i / 2] : ref.l[i / 2];
      const long expected = std::clamp(std::lrint(v), -32768L, 32767L);
      clamped += expected != std::lrint(v);
      if (out[i] != expected && mismatches++ < 5)
        ADD_FAILURE() << "sample " << i << ": " << out[i] << " != " << expected << " (" << v << ")";
    }
    // The compressor's +8 dB pushes the full-scale bursts over: saturation was exercised.
    if (!c.types.empty() && c.types.back() == EFFECT_COMPRESSOR) {
      EXPECT_GT(clamped, 1000u);
    }
  }
}

TEST(EffectsChain, FullScaleSaturatesNeverWraps) {
  // Full-scale constants and square waves through the compressor (+0.43 dB at full scale):
  // every sample stays at the rail of its own sign.
  EffectsChain chain;
  const EffectType compressorOnly[] = {EFFECT_COMPRESSOR};
  ASSERT_EQ(chain.SetEffects(compressorOnly, 1), 0);
  ASSERT_EQ(chain.SetCompressorParams(0, OurCompressor()), 0);
  const int periods[] = {0, 2, 48, 480};  // 0: constant
  for (int period : periods) {
    for (int16_t rail : {int16_t(32767), int16_t(-32768)}) {
      std::vector<int16_t> in(2 * 4096), out(in.size());
      for (size_t i = 0; i < 4096; ++i) {
        const bool flip = period && (i / (period / 2 ? period / 2 : 1)) % 2;
        in[2 * i] = in[2 * i + 1] = flip ? static_cast<int16_t>(-1 - rail) : rail;
      }
      chain.Process(in.data(), out.data(), 4096);
      chain.Process(in.data(), out.data(), 4096);  // the second pass has no start-up frames
      for (size_t i = 0; i < 4096; ++i) {
        const int16_t carried = in[2 * ((i + 4096 - 2) % 4096)];  // two frames late
        ASSERT_EQ(out[2 * i], carried > 0 ? 32767 : -32768)
            << "period " << period << " frame " << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]);
      }
    }
  }
}

TEST(EffectsChain, ProcessingAllocatesNothing) {
  EffectsChain chain;
  const EffectType both[] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  ASSERT_EQ(chain.SetEffects(both, 2), 0);
  const std::vector<int16_t> in = TestSignal(4096);
  std::vector<int16_t> out(in.size());
  const uint64_t before = allocations;
  for (int round = 0; round < 4; ++round) {
    // New parameters are taken up inside Process.
    ReverbParams rp = OurReverb();
    rp.fReverbTime = 500.0f * (round + 1);
    ASSERT_EQ(chain.SetReverbParams(0, rp), 0);
    const uint64_t afterSet = allocations;
    chain.Process(in.data(), out.data(), 4096);
    EXPECT_EQ(allocations, afterSet) << "round " << round;
  }
  // Set...Params allocates nothing either.
  EXPECT_EQ(allocations, before);
}

}  // namespace
