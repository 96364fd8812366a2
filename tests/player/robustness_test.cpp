// Malformed modules: every truncation and many random mutations of a small valid XM load
// and render without a fault, and a failed load leaves nothing once its heap is destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "execmusic/song_render.h"
#include "player/song_render.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

constexpr size_t HEAP_LIMIT = 64u << 20;

// A small module that exercises most of the loader (see RichSong).
std::vector<uint8_t> BaseModule() { return BuildXm(RichSong()); }

// Opens the image for rendering on a limited heap, renders up to `blocks` blocks when it
// loaded, and checks that destroying the heap leaves nothing held.
void LoadAndRender(const std::vector<uint8_t>& image, uint32_t blocks) {
  char error[128];
  SongRender* render = OpenSongRenderLimited(
      image.data(), image.size(), SONG_FROM_MEMORY | SONG_NO_LOOP, HEAP_LIMIT, error, sizeof error);
  if (render == nullptr) {
    EXPECT_STRNE(LoadFailureText(LOAD_FAILURE_NONE), error);
    EXPECT_STRNE("", error);
    return;
  }
  for (uint32_t b = 0; b < blocks && RenderSongBlock(*render) == BLOCK_FRAMES; ++b) {}
  ArenaDestroy(render->player.playerHeap);
  EXPECT_EQ(0u, render->player.playerHeap.bytesHeld);
  CloseSongRender(render);
}

TEST(Robustness, TheBaseModuleLoads) {
  std::vector<uint8_t> image = BaseModule();
  LoadedSong loaded(image);
  ASSERT_EQ(0, loaded.result);
  EXPECT_EQ(3u, loaded.song().channelCount);
  EXPECT_EQ(1u, loaded.song().instruments[0].samples[1]->is16Bit);
}

TEST(Robustness, EveryTruncationLoadsOrFailsCleanly) {
  std::vector<uint8_t> image = BaseModule();
  for (size_t length = 0; length <= image.size(); ++length) {
    std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<long>(length));
    LoadAndRender(prefix, 4);
    if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "at length " << length;
  }
}

TEST(Robustness, RandomMutationsLoadOrFailCleanly) {
  const std::vector<uint8_t> image = BaseModule();
  std::mt19937 random(20261213);
  const uint8_t special[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x10, 0x40, 0x61};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> mutated = image;
    int changes = 1 + static_cast<int>(random() % 6);
    for (int c = 0; c < changes; ++c) {
      // Half the changes hit the header and the first pattern, where one byte matters most.
      size_t span = random() % 2 ? 420 : mutated.size();
      size_t at = random() % span;
      mutated[at] =
          random() % 2 ? special[random() % sizeof special] : static_cast<uint8_t>(random());
    }
    if (random() % 5 == 0) mutated.resize(random() % mutated.size());
    LoadAndRender(mutated, 12);
    if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "in round " << round;
  }
}

// A plain note on a sample whose forward loop is one frame at frame 0 once kept the mixer
// wrapping for ever (MixVoices.OneFrameLoopAtZeroReachedJustShortOfItsEnd): note 83 with
// finetune 44 plays at 60800 Hz in a module of linear periods. Its blocks render, and the
// voice keeps playing the loop.
TEST(Robustness, ANoteOnAOneFrameLoopAtFrameZeroRenders) {
  XmSong song = SmallSong(1, 1, 16);
  song.patterns[0] = MakePattern(16, 1, {{0, 0, PatternCell{83, 1, 0, 0, 0}}});
  XmInstrument& instrument = song.instruments[0];
  instrument.volumeFlags = 0;
  instrument.samples[0].loopLength = 1;
  instrument.samples[0].finetune = 44;
  const std::vector<uint8_t> image = BuildXm(song);
  char error[128];
  std::unique_ptr<SongRender, void (*)(SongRender*)> render(
      OpenSongRenderLimited(image.data(), image.size(), SONG_FROM_MEMORY | SONG_NO_LOOP, HEAP_LIMIT,
                            error, sizeof error),
      CloseSongRender);
  ASSERT_NE(nullptr, render) << error;
  for (int block = 0; block < 8; ++block) ASSERT_EQ(BLOCK_FRAMES, RenderSongBlock(*render));
  int playing = 0;
  for (int v = 0; v < 2; ++v) {
    const Voice& voice = render->player.song.voices[v];
    if (voice.sample != nullptr && voice.sample->loopLength == 1 && voice.position == 0) ++playing;
  }
  EXPECT_EQ(1, playing);
}

}  // namespace
}  // namespace xmtest
