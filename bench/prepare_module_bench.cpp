// Module preparation of the embedded song: every Patch of its PatchTable rendered and
// written into the module, as the program does at start-up before anything plays.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/prepare_module.h"
#include "resources/song_resources.h"

namespace {

void BM_PrepareSongModule(benchmark::State& state) {
  // Each run starts from the embedded bytes: the module and the Patches (a Patch's wave
  // data may be converted in place by its render).
  const std::vector<uint8_t> module(songModule, songModule + songModuleSize);
  std::vector<std::vector<uint8_t>> patches;
  uint32_t entries = 0;
  for (; songPatchTable.moduleOffsets[entries] != 0; ++entries) {
    const PatchRef& p = songPatchTable.patches[entries];
    patches.emplace_back(p.bytes, p.bytes + p.size);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(songModule, module.data(), module.size());
    for (uint32_t i = 0; i < entries; ++i)
      std::memcpy(songPatchTable.patches[i].bytes, patches[i].data(), patches[i].size());
    state.ResumeTiming();
    PrepareModuleResource(&songResources, IDR_SONG, songPatchTable);
    benchmark::ClobberMemory();
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_PrepareSongModule)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
