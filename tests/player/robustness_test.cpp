// Malformed modules: every truncation and many random mutations of a small valid XM load
// and render without a fault, and a failed load leaves nothing once its heap is destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "player/song_render_state.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

constexpr size_t HEAP_LIMIT = 64u << 20;

// A small module that exercises most of the loader: two instruments (one without samples
// and a short header), 8-bit, 16-bit ping-pong and 4-bit packed samples, envelopes with
// sustain and loops, and a handful of effects.
std::vector<uint8_t> BaseModule() {
  XmSong song = SmallSong(3, 3, 8);
  song.orders = {0, 1, 2};
  song.restartPosition = 1;
  song.patterns[1] = MakePattern(
      8, 3,
      {{0, 0, PatternCell{49, 1, 0x40, 0x04, 0x48}}, {1, 1, PatternCell{60, 2, 0xC4, 0x03, 0x10}},
       {2, 2, PatternCell{0, 1, 0x65, 0x0E, 0x62}}, {3, 0, PatternCell{97, 0, 0, 0x14, 0x01}},
       {4, 1, PatternCell{50, 1, 0, 0x09, 0x01}}, {5, 2, PatternCell{51, 1, 0, 0x15, 0x08}},
       {6, 0, PatternCell{0, 0, 0, 0x0E, 0xD2}}, {7, 1, PatternCell{0, 0, 0, 0x0D, 0x03}}});
  XmInstrument& in = song.instruments[0];
  in.volumeEnvelope[3] = {40, 20};
  in.volumePointCount = 4;
  in.volumeFlags = 7;
  in.volumeSustain = 1;
  in.volumeLoopStart = 1;
  in.volumeLoopEnd = 2;
  in.panningPointCount = 2;
  in.panningEnvelope[0] = {0, 0};
  in.panningEnvelope[1] = {20, 64};
  in.panningFlags = 1;
  in.vibratoDepth = 8;
  in.vibratoRate = 16;
  in.vibratoSweep = 4;
  for (int i = 0; i < 96; ++i) in.sampleMap[i] = static_cast<uint8_t>(i % 3);
  XmSample pingPong;
  std::vector<int16_t> wave(48);
  for (int i = 0; i < 48; ++i) wave[i] = static_cast<int16_t>((i - 24) * 1000);
  pingPong.data = DeltaEncode16(wave);
  pingPong.length = 96;
  pingPong.loopStart = 0;
  pingPong.loopLength = 96;
  pingPong.type = 0x12;
  pingPong.relativeNote = 12;
  in.samples.push_back(pingPong);
  XmSample packed;
  packed.packing = XM_PACKING_4BIT;
  packed.length = 30;
  packed.loopStart = 4;
  packed.loopLength = 20;
  packed.type = 1;
  for (int i = 0; i < 16; ++i) packed.data.push_back(static_cast<uint8_t>(i * 3 - 20));
  for (int i = 0; i < 15; ++i) packed.data.push_back(static_cast<uint8_t>(i * 37));
  in.samples.push_back(packed);
  XmInstrument empty;
  empty.headerSize = 29;
  song.instruments.push_back(empty);
  return BuildXm(song);
}

// Opens the image for rendering on a limited heap, renders up to `blocks` blocks when it
// loaded, and checks that destroying the heap leaves nothing held.
void LoadAndRender(const std::vector<uint8_t>& image, uint32_t blocks) {
  char error[128];
  SongRender* render = OpenSongRenderLimited(image.data(), image.size(),
                                             SONG_FROM_MEMORY | SONG_NO_LOOP, HEAP_LIMIT,
                                             error, sizeof error);
  if (render == nullptr) {
    EXPECT_STRNE(LoadFailureText(LOAD_FAILURE_NONE), error);
    EXPECT_STRNE("", error);
    return;
  }
  for (uint32_t b = 0; b < blocks && RenderSongBlock(*render) == BLOCK_FRAMES; ++b) {
  }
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
      mutated[at] = random() % 2 ? special[random() % sizeof special]
                                 : static_cast<uint8_t>(random());
    }
    if (random() % 5 == 0) mutated.resize(random() % mutated.size());
    LoadAndRender(mutated, 12);
    if (HasFatalFailure() || HasNonfatalFailure()) FAIL() << "in round " << round;
  }
}

}  // namespace
}  // namespace xmtest
