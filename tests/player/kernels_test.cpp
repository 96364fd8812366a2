// The mixer's scalar, AVX2 and widest kernels give the same bits: a song of many voices at
// many pitches and volumes, rendered with each kernel allowed in turn.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/manual_sound_buffer.h"
#include "player/mixer.h"
#include "player/mixer_kernels.h"
#include "player/render.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

// Eight channels of notes across the keyboard on an 8-bit and a 16-bit ping-pong sample,
// with volume slides, so that segments of every length and volume ramps are mixed.
XmSong ManyVoices() {
  XmSong song = SmallSong(8, 2, 16);
  std::vector<PlacedCell> cells;
  for (uint32_t row = 0; row < 16; row += 2) {
    for (uint32_t c = 0; c < 8; ++c) {
      uint8_t note = static_cast<uint8_t>(1 + (row * 13 + c * 11) % 96);
      uint8_t instrument = static_cast<uint8_t>(1 + (row + c) % 2);
      cells.push_back({row, c,
                       PatternCell{note, instrument, static_cast<uint8_t>(0x10 + c * 6), 0x0A,
                                   static_cast<uint8_t>(c % 2 ? 0x0F : 0xF0)}});
    }
  }
  song.patterns[1] = MakePattern(16, 8, cells);
  XmInstrument wide;
  std::vector<int16_t> wave(500);
  for (int i = 0; i < 500; ++i) wave[i] = static_cast<int16_t>((i * 131) % 60000 - 30000);
  XmSample s;
  s.data = DeltaEncode16(wave);
  s.length = 1000;
  s.loopStart = 200;
  s.loopLength = 600;
  s.type = 0x12;
  wide.samples.push_back(s);
  song.instruments.push_back(wide);
  return song;
}

std::vector<uint8_t> Render(const std::vector<uint8_t>& image, MixerKernel kernel) {
  SetMixerKernel(kernel);
  LoadedSong loaded(image);
  EXPECT_EQ(0, loaded.result);
  auto buffer = std::make_unique<ManualSoundBuffer>();
  std::vector<uint8_t> out;
  Player& player = *loaded.player;
  player.buffer = buffer.get();
  player.masterVolume = MASTER_VOLUME_UNITY;
  for (uint32_t b = 0; b < 48; ++b) {
    uint32_t segment = player.renderBlock;
    RenderBlock(player);
    const uint8_t* at = buffer->Ring() + segment * BLOCK_FRAMES * 4;
    out.insert(out.end(), at, at + BLOCK_FRAMES * 4);
  }
  player.buffer = nullptr;
  SetMixerKernel(MIXER_KERNEL_WIDEST);
  return out;
}

TEST(MixerKernels, ScalarAvx2AndWidestGiveTheSameBits) {
  const std::vector<uint8_t> image = BuildXm(ManyVoices());
  std::vector<uint8_t> scalar = Render(image, MIXER_KERNEL_SCALAR);
  size_t loud = 0;
  for (uint8_t b : scalar) loud += b != 0;
  EXPECT_GT(loud, scalar.size() / 4);  // the song is heard, not silence
  EXPECT_EQ(scalar, Render(image, MIXER_KERNEL_AVX2));
  EXPECT_EQ(scalar, Render(image, MIXER_KERNEL_WIDEST));
}

}  // namespace
}  // namespace xmtest
