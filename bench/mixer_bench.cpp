// MixVoices per voice-frame: looped 16-bit samples at several steps, voices ramping all the
// time, ping-pong loops, and settled voices at volume 0 that only advance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "player/mixer.h"
#include "player/song.h"

namespace {

constexpr uint32_t BLOCK_FRAMES = 1024;
constexpr uint32_t CHANNELS = 16;

struct Bench {
  std::vector<int16_t> frames;
  Sample sample{};
  std::vector<Voice> voices;
  Song song{};
  std::vector<int32_t> mix = std::vector<int32_t>(2 * BLOCK_FRAMES);

  Bench(uint8_t loopType, uint32_t length) : frames(length + 3), voices(2 * CHANNELS) {
    std::mt19937 rng(7);
    int32_t value = 0;
    for (uint32_t i = 0; i < length; i++) {
      value += static_cast<int32_t>(rng() % 2001) - 1000;
      if (value > 32767 || value < -32768) value /= 2;
      frames[i] = static_cast<int16_t>(value);
    }
    sample.length = length;
    sample.loopStart = length / 4;
    sample.loopLength = length - length / 4;
    sample.loopType = loopType;
    sample.data = frames.data();
    const uint32_t end = sample.loopStart + sample.loopLength;
    frames[end] = loopType == 2 ? frames[end - 1] : frames[sample.loopStart];
    song.channelCount = CHANNELS;
    song.voices = voices.data();
  }
  // One voice per channel plays; the other of the pair stays idle.
  void Start(double step, int32_t volume, int32_t panning) {
    for (uint32_t c = 0; c < CHANNELS; c++) {
      Voice& v = voices[2 * c];
      v = Voice{};
      v.sample = &sample;
      uint64_t s = static_cast<uint64_t>(step * (1.0 + c * 0.01) * 4294967296.0);
      v.stepInteger = static_cast<uint32_t>(s >> 32);
      v.stepFraction = static_cast<uint32_t>(s);
      v.position = static_cast<int32_t>(c * 97);
      v.volume = volume;
      v.panning = panning;
      v.targetRight = volume * panning / 255;
      v.targetLeft = volume * (255 - panning) / 255;
    }
    MixVoices(song, mix.data(), BLOCK_FRAMES);  // let the first ramps settle
  }
  int Playing() const {
    int n = 0;
    for (const Voice& v : voices) n += v.sample != nullptr;
    return n;
  }
};

void Report(benchmark::State& state, int voices) {
  const double voiceFrames = static_cast<double>(voices) * BLOCK_FRAMES;
  // CPU time per voice-frame, printed in seconds with an SI prefix (n = nanoseconds).
  state.counters["per_voice_frame"] = benchmark::Counter(
      voiceFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Settled voices on a forward loop; the argument is the step in 1/100 frames.
void BM_ForwardLoop(benchmark::State& state) {
  Bench b(1, 20000);
  b.Start(state.range(0) / 100.0, 100, 90);
  for (auto _ : state) {
    MixVoices(b.song, b.mix.data(), BLOCK_FRAMES);
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_ForwardLoop)->Arg(25)->Arg(100)->Arg(137)->Arg(271)->Arg(850);

// Centred voices: both sides at the same volume.
void BM_ForwardLoopCentred(benchmark::State& state) {
  Bench b(1, 20000);
  b.Start(1.37, 127, 128);
  for (auto _ : state) {
    MixVoices(b.song, b.mix.data(), BLOCK_FRAMES);
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_ForwardLoopCentred);

void BM_PingPongLoop(benchmark::State& state) {
  Bench b(2, 2000);
  b.Start(state.range(0) / 100.0, 100, 160);
  for (auto _ : state) {
    MixVoices(b.song, b.mix.data(), BLOCK_FRAMES);
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_PingPongLoop)->Arg(100)->Arg(271);

// Every voice ramps: the targets change before every block of 128 frames.
void BM_Ramping(benchmark::State& state) {
  Bench b(1, 20000);
  b.Start(1.37, 100, 90);
  int32_t target = 0;
  for (auto _ : state) {
    for (uint32_t f = 0; f < BLOCK_FRAMES; f += 128) {
      target = (target + 37) & 127;
      for (Voice& v : b.voices) {
        v.targetLeft = target;
        v.targetRight = 127 - target;
      }
      MixVoices(b.song, b.mix.data() + 2 * f, 128);
    }
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_Ramping);

// Settled at volume 0: the voices only advance through their loops.
void BM_SilentSettled(benchmark::State& state) {
  Bench b(1, 20000);
  b.Start(1.37, 0, 128);
  for (auto _ : state) {
    MixVoices(b.song, b.mix.data(), BLOCK_FRAMES);
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_SilentSettled);

// Short runs, as ticks cut blocks: 1024 frames in runs of 100 or less.
void BM_ShortRuns(benchmark::State& state) {
  Bench b(1, 20000);
  b.Start(1.37, 100, 90);
  for (auto _ : state) {
    for (uint32_t f = 0; f < BLOCK_FRAMES; f += 100) {
      MixVoices(b.song, b.mix.data() + 2 * f, f + 100 <= BLOCK_FRAMES ? 100 : BLOCK_FRAMES - f);
    }
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}
BENCHMARK(BM_ShortRuns);

}  // namespace

BENCHMARK_MAIN();
