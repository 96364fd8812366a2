// Cost of the effects chain on 1024-frame blocks of 16-bit stereo, as the device back-end
// runs it. "core_percent" is the share of one core the chain takes to keep up with real
// time (CPU time per second of audio, in %; the library prints it with an "s" suffix); the
// target is under 1 %.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/effects/effects_chain.h"
#include "platform/sound_output_data.h"

namespace {

constexpr uint32_t FRAMES = EFFECTS_BLOCK_FRAMES;
constexpr uint32_t BLOCKS = 47;  // about a second of distinct input, looped

std::vector<int16_t> Input() {
  std::vector<int16_t> s(2 * FRAMES * BLOCKS);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 2000.0);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const double t = i / 48000.0;
    const double l = 12000 * std::sin(2 * M_PI * 220 * t) + noise(rng);
    const double r = 12000 * std::sin(2 * M_PI * 277 * t) + noise(rng);
    s[2 * i] = static_cast<int16_t>(std::lrint(std::fmax(-32768, std::fmin(32767, l))));
    s[2 * i + 1] = static_cast<int16_t>(std::lrint(std::fmax(-32768, std::fmin(32767, r))));
  }
  return s;
}

void RunChain(benchmark::State& state, std::vector<EffectType> types) {
  EffectsChain chain;
  chain.SetEffects(types.data(), static_cast<uint32_t>(types.size()));
  for (uint32_t i = 0; i < types.size(); ++i) {
    if (types[i] == EFFECT_REVERB) chain.SetReverbParams(i, reverbParams);
    if (types[i] == EFFECT_COMPRESSOR) chain.SetCompressorParams(i, compressorParams);
  }
  const std::vector<int16_t> in = Input();
  std::vector<int16_t> out(2 * FRAMES);
  uint32_t block = 0;
  for (auto _ : state) {
    chain.Process(&in[2 * FRAMES * block], out.data(), FRAMES);
    benchmark::DoNotOptimize(out.data());
    block = block + 1 == BLOCKS ? 0 : block + 1;
  }
  const double audioSeconds = double(state.iterations()) * FRAMES / 48000.0;
  state.SetItemsProcessed(state.iterations() * FRAMES);
  // Inverted rate: CPU seconds per (audio seconds / 100), CPU time of this thread.
  state.counters["core_percent"] = benchmark::Counter(
      audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReverbAndCompressor(benchmark::State& s) {
  RunChain(s, {EFFECT_REVERB, EFFECT_COMPRESSOR});
}
void BM_ReverbOnly(benchmark::State& s) { RunChain(s, {EFFECT_REVERB}); }
void BM_CompressorOnly(benchmark::State& s) { RunChain(s, {EFFECT_COMPRESSOR}); }
void BM_ConversionOnly(benchmark::State& s) { RunChain(s, {}); }

}  // namespace

BENCHMARK(BM_ReverbAndCompressor);
BENCHMARK(BM_ReverbOnly);
BENCHMARK(BM_CompressorOnly);
BENCHMARK(BM_ConversionOnly);
BENCHMARK_MAIN();
