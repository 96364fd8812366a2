// MixVoices per voice-frame: looped 16-bit samples at several steps, voices ramping all the
// time, ping-pong loops, and settled voices at volume 0 that only advance.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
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

// Settled voices playing one loop through whole blocks: the loop type (1 forward, 2
// ping-pong), the sample's length, the step in frames, the voices' volume and panning.
struct SettledCase {
  const char* name;
  uint8_t loopType;
  uint32_t length;
  double step;
  int32_t volume, panning;
};

const SettledCase SETTLED_CASES[] = {
    {"ForwardLoop/25", 1, 20000, 0.25, 100, 90},
    {"ForwardLoop/100", 1, 20000, 1.00, 100, 90},
    {"ForwardLoop/137", 1, 20000, 1.37, 100, 90},
    {"ForwardLoop/271", 1, 20000, 2.71, 100, 90},
    {"ForwardLoop/850", 1, 20000, 8.50, 100, 90},
    {"ForwardLoopCentred", 1, 20000, 1.37, 127, 128},  // both sides at the same volume
    {"PingPongLoop/100", 2, 2000, 1.00, 100, 160},
    {"PingPongLoop/271", 2, 2000, 2.71, 100, 160},
    {"SilentSettled", 1, 20000, 1.37, 0, 128},  // volume 0: the voices only advance
};

void BM_Settled(benchmark::State& state, const SettledCase& c) {
  Bench b(c.loopType, c.length);
  b.Start(c.step, c.volume, c.panning);
  for (auto _ : state) {
    MixVoices(b.song, b.mix.data(), BLOCK_FRAMES);
    benchmark::DoNotOptimize(b.mix.data());
  }
  Report(state, b.Playing());
}

int RegisterSettled() {
  for (const SettledCase& c : SETTLED_CASES)
    benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), BM_Settled, c);
  return 0;
}
const int registered = RegisterSettled();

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
