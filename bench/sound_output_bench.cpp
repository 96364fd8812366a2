// The device callback's work for one 1024-frame block (21.3 ms of audio): reading the ring
// at the cursor and advancing it, without effects and with the reverb and the compressor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/stream_sound_buffer.h"

namespace {

std::unique_ptr<StreamSoundBuffer> MakeBuffer(bool effects) {
  auto buffer = std::make_unique<StreamSoundBuffer>();
  void* region;
  uint32_t bytes;
  buffer->Lock(0, 65536, &region, &bytes);
  auto* samples = static_cast<int16_t*>(region);
  uint32_t h = 1;
  for (uint32_t i = 0; i < bytes / 2; ++i) {
    h = h * 1664525u + 1013904223u;
    samples[i] = static_cast<int16_t>(h >> 18);  // noise at about -6 dBFS
  }
  buffer->Unlock(region, bytes);
  if (effects) {
    const SoundEffectDesc chain[2] = {{32, 0, SOUND_FX_CLASS_REVERB, 0, 0},
                                      {32, 0, SOUND_FX_CLASS_COMPRESSOR, 0, 0}};
    buffer->SetFX(2, chain, nullptr);
    void* object;
    buffer->GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_REVERB, &object);
    const ReverbParams reverb = {0.0f, -20.0f, 3000.0f, 0.001f};  // the program's settings
    static_cast<SoundReverbFx*>(object)->SetAllParameters(&reverb);
    buffer->GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR, &object);
    const CompressorParams compressor = {8.0f, 1.0f, 200.0f, -22.0f, 2.0f, 4.0f};
    static_cast<SoundCompressorFx*>(object)->SetAllParameters(&compressor);
  }
  buffer->Play(SOUND_PLAY_LOOPING);
  return buffer;
}

void BM_CallbackBlock(benchmark::State& state) {
  auto buffer = MakeBuffer(state.range(0) != 0);
  std::vector<int16_t> out(2048);
  for (auto _ : state) {
    buffer->Render(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // Share of real time: one block is 1024 / 48000 s of audio.
  state.counters["share_of_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1024 / 48000,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CallbackBlock)->Arg(0)->Arg(1)->ArgName("effects");

}  // namespace

BENCHMARK_MAIN();
