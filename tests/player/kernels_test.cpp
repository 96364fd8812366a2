// The mixer's scalar, AVX2 and widest kernels give the same bits: a song of many voices at
// many pitches and volumes, rendered with each kernel allowed in turn, and voices held at
// steady side volumes from 0 to the largest, and just below 0 where a ramp to 0 overshot.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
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

// One run of a voice held at side volumes (left, right) over loud noise, at a step of
// `step` (32.32), mixed with the widest kernel `kernel` allows.
std::vector<int32_t> MixSteady(int32_t left, int32_t right, uint64_t step, MixerKernel kernel) {
  std::vector<int16_t> data(4003);
  std::mt19937 noise(7);
  for (int16_t& frame : data) frame = static_cast<int16_t>(noise());
  Sample sample{};
  sample.data = data.data();
  sample.length = 4000;
  sample.loopLength = 4000;
  Voice voice{};
  voice.sample = &sample;
  voice.position = 3;
  voice.positionFraction = 0x9E3779B9u;
  voice.stepInteger = static_cast<uint32_t>(step >> 32);
  voice.stepFraction = static_cast<uint32_t>(step);
  // Targets whose ramp from the current volumes comes to 0: the volumes stay as they are.
  voice.currentLeft = left;
  voice.currentRight = right;
  voice.targetLeft = (left + 127) >> 7;
  voice.targetRight = (right + 127) >> 7;
  voice.rampKey =
      (static_cast<uint32_t>(voice.targetLeft) << 16) | static_cast<uint32_t>(voice.targetRight);
  Voice idle{};
  Voice voices[2] = {voice, idle};
  Song song{};
  song.channelCount = 1;
  song.voices = voices;
  std::vector<int32_t> mix(2 * 1000, 12345);
  SetMixerKernel(kernel);
  MixVoices(song, mix.data(), 1000);
  SetMixerKernel(MIXER_KERNEL_WIDEST);
  EXPECT_EQ(left, voices[0].currentLeft);  // steady indeed
  EXPECT_EQ(right, voices[0].currentRight);
  return mix;
}

TEST(MixerKernels, SteadyVolumesGiveTheSameBits) {
  const std::pair<int32_t, int32_t> volumes[] = {
      {0, 0},     {0, 16256}, {8192, 8192}, {127, 128},   {129, 255},
      {32767, 1}, {1, 32767}, {-28, 4096},  {-100, -100}, {16256, -1},
  };
  // Steps of up to 2 and up to 4 frames (the widest kernel's two windows), and beyond.
  const uint64_t steps[] = {0x40000000ull, 0x1F0000000ull, 0x380000000ull, 0x500000000ull};
  for (const auto& [left, right] : volumes) {
    for (uint64_t step : steps) {
      SCOPED_TRACE(testing::Message()
                   << "volumes " << left << ", " << right << ", step 0x" << std::hex << step);
      const std::vector<int32_t> scalar = MixSteady(left, right, step, MIXER_KERNEL_SCALAR);
      EXPECT_EQ(scalar, MixSteady(left, right, step, MIXER_KERNEL_AVX2));
      EXPECT_EQ(scalar, MixSteady(left, right, step, MIXER_KERNEL_WIDEST));
    }
  }
}

}  // namespace
}  // namespace xmtest
