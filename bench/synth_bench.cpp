// Synthesizer speed: a full-length Patch using every op, each op alone, and
// the two floors the engine is measured against: 99 multiply-adds per sample
// over 524,288 floats (for OP_COMB) and one memset of the 22 MB of work
// buffers (for RenderPatch's fixed cost of allocating and filling them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "synth/ops.h"
#include "synth/patch.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t WORK_BYTES =
    (2 + static_cast<size_t>(MOD_BUFFER_COUNT)) * SYNTH_MAX_SAMPLES * sizeof(float);  // 22 MB

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes Oscillator(uint8_t code, uint16_t frequency, uint16_t amplitude, uint8_t freqMod,
                 uint8_t ampMod) {
  Bytes b{code};
  PutU16(b, frequency);
  PutU16(b, amplitude);
  b.insert(b.end(), {freqMod, ampMod, 0});
  return b;
}

const Bytes ENVELOPE_1 = {0x81, 0, 2, 5, 30, 40, 60, 20, 100, 0};
const Bytes ENVELOPE_2 = {0x82, 0, 50, 0, 50, 0, 0, 0, 100, 10};

// One op of each kind, as they appear in a Patch.
struct NamedOp {
  const char* name;
  Bytes op;
};

std::vector<NamedOp> EveryOp() {
  Bytes wave{OP_WAVE, 0, 1, 0, 2, 0, 0};  // 512 bytes of 16-bit words, repeated
  for (int i = 0; i < 512; ++i) wave.push_back(static_cast<uint8_t>(i * 37));
  Bytes points{OP_WAVE, 1, 1, 64, 0, 0, 0};  // 8-bit points, converted in place
  for (int i = 0; i < 64; ++i) points.push_back(static_cast<uint8_t>(i % 4 ? 0x80 : i * 11));
  return {
      {"envelope", ENVELOPE_1},
      {"envelope2", ENVELOPE_2},
      {"noise", {OP_NOISE, 0x30, 0x75, 1}},
      {"saw", Oscillator(OP_SAW, 440, 12000, 2, 1)},
      {"sine", Oscillator(OP_SINE, 660, 15000, 2, 1)},
      {"square", Oscillator(OP_SQUARE, 220, 6000, 0, 1)},
      {"triangle", Oscillator(OP_TRIANGLE, 880, 9000, 0, 2)},
      {"wave", wave},
      {"wave_points", points},
      {"flange", {OP_FLANGE, 2, 5}},
      {"lowpass", {OP_LOWPASS, 0xB8, 0x0B, 3, 0, 0}},
      {"lowpass_swept", {OP_LOWPASS, 0xB8, 0x0B, 3, 2, 0}},
      {"highpass", {OP_HIGHPASS, 0xF4, 0x01, 10, 0x20, 0x03, 10, 0, 0, 0, 0}},
      {"echo", {OP_ECHO, 40, 10}},
      {"fold", {OP_FOLD, 3, 5}},
      {"comb", {OP_COMB, 20, 1}},
      {"gain", {OP_GAIN, 90, 1}},
  };
}

Bytes FullLengthPatch() {
  Bytes patch;
  PutU16(patch, PATCH_MAX_LENGTH_UNITS);
  for (const NamedOp& op : EveryOp()) patch.insert(patch.end(), op.op.begin(), op.op.end());
  patch.push_back(OP_END);
  return patch;
}

// RenderPatch of a 1024-unit Patch that uses every op, OP_COMB at spacing 1.
void BM_RenderPatchEveryOp(benchmark::State& state) {
  const Bytes patch = FullLengthPatch();
  for (auto _ : state) {
    Bytes copy = patch;  // the 8-bit point wave rewrites its data
    SynthBuffers buffers;
    if (RenderPatch(copy.data(), static_cast<uint32_t>(copy.size()), buffers) < 0)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(buffers.output[1234]);
    ReleaseSynthBuffers(buffers);
  }
  state.SetItemsProcessed(state.iterations() * SYNTH_MAX_SAMPLES);
}
BENCHMARK(BM_RenderPatchEveryOp)->Unit(benchmark::kMillisecond);

// One op alone on full-length buffers that the envelopes have filled and
// the generators have given a signal; the output is restored untimed.
void BM_Op(benchmark::State& state, Bytes op) {
  SynthBuffers buffers;
  if (AllocateSynthBuffers(buffers, SYNTH_MAX_SAMPLES) < 0) {
    state.SkipWithError("no memory");
    return;
  }
  Bytes setup = ENVELOPE_1;
  setup.insert(setup.end(), ENVELOPE_2.begin(), ENVELOPE_2.end());
  const Bytes sine = Oscillator(OP_SINE, 660, 15000, 2, 1);
  setup.insert(setup.end(), sine.begin(), sine.end());
  setup.push_back(OP_END);
  RunOpStream(setup.data(), static_cast<uint32_t>(setup.size()), buffers);
  const std::vector<float> signal(buffers.output, buffers.output + SYNTH_MAX_SAMPLES);
  op.push_back(OP_END);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffers.output, signal.data(), signal.size() * sizeof(float));
    Bytes copy = op;
    state.ResumeTiming();
    RunOpStream(copy.data(), static_cast<uint32_t>(copy.size()), buffers);
    benchmark::DoNotOptimize(buffers.output[4321]);
  }
  ReleaseSynthBuffers(buffers);
  state.SetItemsProcessed(state.iterations() * SYNTH_MAX_SAMPLES);
}

// Floor for OP_COMB: the plain loop of 99 multiply-adds per sample over
// 524,288 floats, each sample reading 99 earlier ones 40 apart.
void BM_Floor99MultiplyAdds(benchmark::State& state) {
  constexpr int TAPS = 99, SPACING = 40;
  std::vector<float> in(SYNTH_MAX_SAMPLES + TAPS * SPACING), out(SYNTH_MAX_SAMPLES);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 7919) % 2001) - 1000.0f;
  float w[TAPS + 1];
  for (int i = 1; i <= TAPS; ++i) w[i] = 0.2f / i;
  for (auto _ : state) {
    const float* x = in.data() + TAPS * SPACING;
    for (uint32_t l = 0; l < SYNTH_MAX_SAMPLES; ++l) {
      float acc = x[l];
      for (int i = 1; i <= TAPS; ++i) acc += w[i] * x[static_cast<int>(l) - i * SPACING];
      out[l] = acc;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * SYNTH_MAX_SAMPLES);
}
BENCHMARK(BM_Floor99MultiplyAdds)->Unit(benchmark::kMillisecond);

// Floor for the fixed cost: one memset of the 22 MB of work buffers.
void BM_FloorMemset22MB(benchmark::State& state) {
  std::vector<uint8_t> block(WORK_BYTES, 1);
  for (auto _ : state) {
    std::memset(block.data(), 0, block.size());
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(WORK_BYTES));
}
BENCHMARK(BM_FloorMemset22MB)->Unit(benchmark::kMillisecond);

// RenderPatch's fixed cost: allocating and filling the buffers and releasing
// them, for the longest Patch; then whole renders of Patches with no op.
void BM_AllocateFillRelease(benchmark::State& state) {
  for (auto _ : state) {
    SynthBuffers buffers;
    if (AllocateSynthBuffers(buffers, SYNTH_MAX_SAMPLES) < 0) state.SkipWithError("no memory");
    benchmark::DoNotOptimize(buffers.modulation[777]);
    ReleaseSynthBuffers(buffers);
  }
}
BENCHMARK(BM_AllocateFillRelease)->Unit(benchmark::kMillisecond);

// The same for the first Patch of a run, on memory fresh from the system.
void BM_AllocateFillReleaseFirst(benchmark::State& state) {
  for (auto _ : state) {
    ReleaseSynthCache();
    SynthBuffers buffers;
    if (AllocateSynthBuffers(buffers, SYNTH_MAX_SAMPLES) < 0) state.SkipWithError("no memory");
    benchmark::DoNotOptimize(buffers.modulation[777]);
    ReleaseSynthBuffers(buffers);
  }
  ReleaseSynthCache();
}
BENCHMARK(BM_AllocateFillReleaseFirst)->Unit(benchmark::kMillisecond);

void BM_RenderEmptyPatch(benchmark::State& state) {
  Bytes patch;
  PutU16(patch, static_cast<uint16_t>(state.range(0)));
  patch.push_back(OP_END);
  for (auto _ : state) {
    SynthBuffers buffers;
    if (RenderPatch(patch.data(), static_cast<uint32_t>(patch.size()), buffers) < 0)
      state.SkipWithError("refused");
    benchmark::DoNotOptimize(buffers.output[0]);
    ReleaseSynthBuffers(buffers);
  }
}
BENCHMARK(BM_RenderEmptyPatch)->Arg(1)->Arg(PATCH_MAX_LENGTH_UNITS)->Unit(benchmark::kMillisecond);

// OP_COMB on each vector unit the processor has (the results are the same).
void BM_CombOn(benchmark::State& state, CombKernelLevel level) {
  if (!UseCombKernel(level)) {
    state.SkipWithError("not on this processor");
    return;
  }
  BM_Op(state, Bytes{OP_COMB, 20, 1});
  UseCombKernel(COMB_KERNEL_BEST);
}

int RegisterOps() {
  for (const NamedOp& op : EveryOp())
    benchmark::RegisterBenchmark((std::string("BM_Op/") + op.name).c_str(), BM_Op, op.op)
        ->Unit(benchmark::kMillisecond);
  const std::pair<const char*, CombKernelLevel> kernels[] = {{"baseline", COMB_KERNEL_BASELINE},
                                                             {"avx2", COMB_KERNEL_AVX2},
                                                             {"avx512", COMB_KERNEL_AVX512}};
  for (const auto& [name, level] : kernels)
    benchmark::RegisterBenchmark((std::string("BM_CombOn/") + name).c_str(), BM_CombOn, level)
        ->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = RegisterOps();

}  // namespace

BENCHMARK_MAIN();
