// Offline renders open at once on different threads, while the control interface's player
// plays on its own render thread: each gives the frames it gives alone.
#include "execmusic/song_render.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/clock_sound_buffer.h"
#include "tests/player/control_helpers.h"

namespace xmtest {
namespace {

// Renders the first frames of a song image from memory with its own render, as interleaved stereo
// samples (two per frame); the vector is cut to the frames the render actually gave, and is empty
// when the render cannot be opened.
std::vector<int16_t> RenderAll(const std::vector<uint8_t>& image, uint32_t frames) {
  std::vector<int16_t> out(size_t{frames} * 2);
  SongRender* render = OpenSongRender(image.data(), image.size(), SONG_FROM_MEMORY, nullptr, 0);
  if (render == nullptr) return {};
  out.resize(size_t{RenderSongFrames(render, out.data(), frames)} * 2);
  CloseSongRender(render);
  return out;
}

TEST(SongRenderThreads, RendersOnSeveralThreadsAtOnceGiveTheirOwnFrames) {
  const uint32_t frames = 3 * 48000;
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::vector<int16_t>> alone;
  // Each song is first rendered alone, as the reference for the renders run together below.
  for (uint16_t tempo : {3, 4, 5, 6}) {
    images.push_back(BuildXm(ToneSong(4, 16, "threads", tempo, 125)));
    alone.push_back(RenderAll(images.back(), frames));
    ASSERT_EQ(size_t{frames} * 2, alone.back().size());
  }
  ClockSoundBuffer live;
  // The control player plays meanwhile, so its render thread runs alongside the offline renders.
  ASSERT_GT(PlaySong(images[0].data(), images[0].size(), SONG_FROM_MEMORY, &live), 0);
  std::vector<std::vector<int16_t>> together(images.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < images.size(); ++i) {
    // The index is captured by value, so each thread writes only its own slot; `together` was
    // sized beforehand and is never resized, so every slot stays valid.
    threads.emplace_back([&, i] { together[i] = RenderAll(images[i], frames); });
  }
  for (std::thread& t : threads) t.join();
  StopSong();
  for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(together[i] == alone[i]) << i;
}

}  // namespace
}  // namespace xmtest
