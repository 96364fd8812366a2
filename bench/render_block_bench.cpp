// The time of RenderBlock while the real modules of the corpus play: each benchmark loads one
// module for offline rendering, plays it without looping (up to five minutes) block by block
// and times every block (RenderBlock and the copy of its 4096 bytes out of the ring), on a thread
// raised to the priority the render thread gets. "worst_ms" is the slowest block in elapsed time,
// the one that counts against the ring's slack (the target is under 2 ms, a tenth of a 21.3 ms
// segment); on a busy machine without real-time scheduling it also counts the time other threads
// ran. "worst_cpu_ms" is the slowest block in the thread's own CPU time; "mean_ms" the average;
// "blocks" how many.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execmusic/song_render.h"
#include "platform/thread_priority.h"
#include "player/song_render.h"
#include "tests/corpus.h"

namespace {

constexpr uint32_t MAX_BLOCKS = 5 * 60 * SOUND_SAMPLE_RATE / BLOCK_FRAMES;
constexpr uint32_t REST_EVERY_BLOCKS = 200;

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The slowest block over every module, reported once at the end.
double worstOfAll = 0;
double worstCpuOfAll = 0;
std::string worstModule;

void PlayModule(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    char error[256];
    std::unique_ptr<SongRender, void (*)(SongRender*)> render(
        OpenSongRender(path.c_str(), 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error),
        CloseSongRender);
    if (render == nullptr) {
      state.SkipWithError((path + ": " + error).c_str());
      return;
    }

    double worst = 0;
    double worstCpu = 0;
    double total = 0;
    uint32_t blocks = 0;
    while (blocks < MAX_BLOCKS && !render->ended) {
      double cpuStart = ThreadCpuMs();
      auto start = std::chrono::steady_clock::now();
      RenderSongBlock(*render);
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      worstCpu = std::max(worstCpu, ThreadCpuMs() - cpuStart);
      worst = std::max(worst, took.count());
      total += took.count();
      ++blocks;
      // A real-time thread that never sleeps is throttled by the kernel; the render thread
      // sleeps between blocks, so this one rests now and then too (outside the timing).
      if (blocks % REST_EVERY_BLOCKS == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_cpu_ms"] = worstCpu;
    state.counters["mean_ms"] = total / blocks;
    state.counters["blocks"] = blocks;
    if (worst > worstOfAll) {
      worstOfAll = worst;
      worstModule = path;
    }
    worstCpuOfAll = std::max(worstCpuOfAll, worstCpu);
  }
}

void WorstOfAll(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(worstOfAll);
  state.counters["worst_ms"] = worstOfAll;
  state.counters["worst_cpu_ms"] = worstCpuOfAll;
  state.SetLabel(worstModule);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  static const char* const PRIORITY_NAMES[] = {"unchanged", "nice", "real-time"};
  std::fprintf(stderr, "render priority: %s\n", PRIORITY_NAMES[RaiseThreadPriority()]);
  for (const std::string& path : CorpusFiles()) {
    if (!std::filesystem::exists(path)) {
      std::fprintf(stderr,
                   "%s is missing: install the Debian packages heroes-sound-tracks and "
                   "vodovod\n",
                   path.c_str());
      return 1;
    }
    std::string name = "RenderBlock/" + std::filesystem::path(path).filename().string();
    benchmark::RegisterBenchmark(name.c_str(), PlayModule, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("RenderBlock/worst_of_all", WorstOfAll)->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
