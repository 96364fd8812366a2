// The effects chain configured from one thread while another runs it, as a device callback
// does: every change reaches the audio thread, and the two share nothing unguarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "platform/effects/effects_chain.h"

namespace {

TEST(EffectsChainThreads, ConfigureWhileProcessing) {
  constexpr uint32_t FRAMES = EFFECTS_BLOCK_FRAMES;
  constexpr size_t MAX_BLOCKS = 1 << 16;
  std::vector<int16_t> in(2 * FRAMES);
  for (uint32_t i = 0; i < FRAMES; ++i)
    in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * i * 4 / FRAMES));

  EffectsChain chain;
  std::atomic<bool> stop{false};
  std::atomic<size_t> blocks{0};
  // Per block, in a ring of the last MAX_BLOCKS blocks; read after the join. The audio thread
  // runs until told to stop: an empty chain processes blocks so quickly that a thread which
  // stopped after MAX_BLOCKS left the waits below waiting for blocks that never came.
  std::vector<int> peak(MAX_BLOCKS, 0);
  std::thread audio([&] {
    std::vector<int16_t> out(2 * FRAMES);
    while (!stop.load()) {
      chain.Process(in.data(), out.data(), FRAMES);
      int p = 0;
      for (int16_t v : out) p = std::max(p, std::abs(int(v)));
      peak[blocks.load() % MAX_BLOCKS] = p;
      blocks.fetch_add(1);
    }
  });

  // Random changes, including the start sequence's clear / compressor / reverb + compressor.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const EffectType compressorOnly[] = {EFFECT_COMPRESSOR};
  const EffectType both[] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  for (int i = 0; i < 300; ++i) {
    switch (rng() % 5) {
      case 0: chain.SetEffects(nullptr, 0); break;
      case 1: chain.SetEffects(compressorOnly, 1); break;
      case 2: chain.SetEffects(both, 2); break;
      default: {
        const int32_t r = chain.FindEffect(EFFECT_REVERB, 0);
        const int32_t c = chain.FindEffect(EFFECT_COMPRESSOR, 0);
        if (r >= 0)
          chain.SetReverbParams(r, {0.0f, -30 * unit(rng), 100 + 2900 * unit(rng), 0.001f});
        if (c >= 0)
          chain.SetCompressorParams(c, {20 * unit(rng), 1, 200, -40 * unit(rng), 1 + unit(rng), 4});
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
  }
  // A loud setting, then a final one that squashes everything to the lowest threshold and
  // takes 60 dB off: under one unit, whatever the reverb still rings with (a block may have
  // run with its defaults before the new values arrived).
  ASSERT_EQ(chain.SetEffects(both, 2), 0);
  ASSERT_EQ(chain.SetReverbParams(0, {0, -96, 3000, 0.001f}), 0);
  ASSERT_EQ(chain.SetCompressorParams(1, {20, 1, 200, -60, 1, 4}), 0);
  const size_t loudFrom = blocks.load() + 1;
  while (blocks.load() < loudFrom + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(chain.SetEffects(both, 2), 0);
  ASSERT_EQ(chain.SetReverbParams(0, {0, -96, 3000, 0.001f}), 0);
  ASSERT_EQ(chain.SetCompressorParams(1, {-60, 1, 200, -60, 100, 4}), 0);
  // The block running now may predate the change, and the fresh compressor's envelope takes
  // a few milliseconds to rise from silence: judge from the second block on.
  const size_t quietFrom = blocks.load() + 2;
  while (blocks.load() < quietFrom + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop.store(true);
  audio.join();

  ASSERT_LT(blocks.load() - loudFrom, MAX_BLOCKS);  // every block judged is still in the ring
  for (size_t b = loudFrom; b < loudFrom + 3; ++b)
    EXPECT_GE(peak[b % MAX_BLOCKS], 32767) << "block " << b;
  for (size_t b = quietFrom; b < blocks.load(); ++b)
    EXPECT_LE(peak[b % MAX_BLOCKS], 1) << "block " << b;
}

}  // namespace
