// Offline rendering: the frames of live playback from every source and in pieces of any size,
// the end of a song rendered once, the row and order it reached, the effects chain, and the
// reasons a song is refused.
#include "execmusic/song_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/effects/effects_chain.h"
#include "platform/sound_output_data.h"
#include "player/loader.h"
#include "player/player.h"
#include "tests/player/control_helpers.h"

namespace xmtest {
namespace {

RenderPtr Open(const std::vector<uint8_t>& image, uint32_t flags = 0) {
  return OpenRender(image, flags);
}

// Two channels of tones with volume slides, vibrato and panning, so that every part of the
// block renderer shows in the frames.
XmSong BusySong() {
  XmSong song = ToneSong(3, 16, "busy");
  song.channelCountField = 2;
  for (uint16_t o = 0; o < 3; ++o) {
    song.patterns[o] = MakePattern(16, 2,
                                   {{0, 0, PatternCell{49, 1, 0, 0x04, 0x37}},
                                    {0, 1, PatternCell{61, 1, 0x30, 0x08, 0x40}},
                                    {4, 0, PatternCell{0, 0, 0, 0x0A, 0x04}},
                                    {8, 1, PatternCell{56, 1, 0, 0x0A, 0x40}}});
  }
  return song;
}

int32_t NoThread(std::thread&) { return 0; }

TEST(SongRender, FramesAreThoseOfLivePlaybackFromEverySourceInPiecesOfAnySize) {
  std::vector<uint8_t> image = BuildXm(BusySong());
  // Live: PlaySong renders the whole ring before playback starts; no thread runs here.
  auto savedCreate = renderThreadCreate;
  renderThreadCreate = NoThread;
  SetVolume(25);
  ScriptedSoundBuffer buffer;
  ASSERT_GT(PlaySong(image.data(), image.size(), SONG_FROM_MEMORY, &buffer), 0);
  const int16_t* live = reinterpret_cast<const int16_t*>(buffer.Ring());
  std::vector<int16_t> expected(live, live + SOUND_BUFFER_BYTES / 2);
  StopSong();
  renderThreadCreate = savedCreate;

  std::string path = ::testing::TempDir() + "song_render_busy.xm";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);

  const uint32_t ringFrames = SOUND_BUFFER_BYTES / 4;
  for (uint32_t piece : {1u, 333u, 1024u, 4097u, ringFrames}) {
    for (bool fromFile : {false, true}) {
      SCOPED_TRACE(std::to_string(piece) + (fromFile ? " frames at a time from the file"
                                                     : " frames at a time from memory"));
      char error[128];
      RenderPtr render(
          fromFile
              ? OpenSongRender(path.c_str(), 0, SONG_FROM_FILE, error, sizeof error)
              : OpenSongRender(image.data(), image.size(), SONG_FROM_MEMORY, error, sizeof error),
          CloseSongRender);
      ASSERT_NE(nullptr, render) << error;
      std::vector<int16_t> got;
      while (got.size() < expected.size()) {
        uint32_t n =
            std::min<uint32_t>(piece, static_cast<uint32_t>(expected.size() - got.size()) / 2);
        std::vector<int16_t> part = Frames(render.get(), n);
        ASSERT_EQ(size_t{n} * 2, part.size());
        got.insert(got.end(), part.begin(), part.end());
      }
      EXPECT_TRUE(got == expected);
    }
  }
  std::remove(path.c_str());
}

// A silent song of `orders` orders of 4-row patterns at 255 BPM (ticks of 470 frames), with
// the cells given: {order, row, cell}.
struct EndCell {
  uint16_t order, row;
  PatternCell cell;
};
XmSong EndingSong(uint16_t orders, std::vector<EndCell> cells, uint16_t tempo = 1) {
  XmSong song = ToneSong(orders, 4, "ending", tempo, 255);
  for (uint16_t o = 0; o < orders; ++o) {
    std::vector<PlacedCell> placed;
    for (const EndCell& c : cells) {
      if (c.order == o) placed.push_back({c.row, 0, c.cell});
    }
    song.patterns[o] = MakePattern(4, 1, placed);
  }
  return song;
}

TEST(SongRender, ASongRenderedOnceEndsAfterItsLastRowWhereverItLeavesTheOrderList) {
  const uint8_t B = 0x0B, D = 0x0D, E = 0x0E;
  const uint8_t NOTE = 49;  // each song's last row holds a note: it must be heard
  struct Case {
    const char* what;
    XmSong song;
    uint32_t ticks;  // of 470 frames, up to the end
  };
  const Case cases[] = {
      {"the end of the order list", EndingSong(2, {{1, 3, {NOTE, 1, 0, 0, 0}}}), 8},
      {"a pattern break on the last order", EndingSong(2, {{1, 1, {NOTE, 1, 0, D, 0x00}}}), 6},
      {"a position jump back", EndingSong(2, {{1, 2, {NOTE, 1, 0, B, 0x00}}}), 7},
      {"a position jump to the order it is in",
       EndingSong(2, {{0, 3, {0, 0, 0, B, 0x01}}, {1, 1, {NOTE, 1, 0, B, 0x01}}}), 6},
      {"a pattern break into the next order goes on",
       EndingSong(2, {{0, 1, {0, 0, 0, D, 0x00}}, {1, 3, {NOTE, 1, 0, 0, 0}}}), 6},
      {"a position jump forward goes on",
       EndingSong(3, {{0, 0, {0, 0, 0, B, 0x02}}, {2, 3, {NOTE, 1, 0, 0, 0}}}), 5},
      {"a pattern loop ends nothing",
       EndingSong(
           1, {{0, 0, {0, 0, 0, E, 0x60}}, {0, 1, {0, 0, 0, E, 0x62}}, {0, 3, {NOTE, 1, 0, 0, 0}}}),
       8},
      // Speed 2: the last row is delayed by one more row's ticks.
      {"a pattern delay in the last row", EndingSong(1, {{0, 3, {NOTE, 1, 0, E, 0xE1}}}, 2),
       3 * 2 + 2 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = BuildXm(c.song);
    RenderPtr once = Open(image, SONG_NO_LOOP);
    RenderPtr looping = Open(image);
    std::vector<int16_t> ended = Frames(once.get(), 20000);
    EXPECT_EQ(c.ticks * 470 * 2, ended.size());
    EXPECT_EQ(0u, RenderSongFrames(once.get(), ended.data(), 100));
    // The frames are the looping song's up to there, and its last row is heard.
    std::vector<int16_t> loop = Frames(looping.get(), 20000);
    ASSERT_LE(ended.size(), loop.size());
    EXPECT_TRUE(std::equal(ended.begin(), ended.end(), loop.begin()));
    ASSERT_GE(ended.size(), 470u * 2);
    EXPECT_TRUE(std::any_of(ended.end() - 470 * 2, ended.end(), [](int16_t v) { return v != 0; }));
  }
}

TEST(SongRender, TheRowAndOrderAreThoseOfTheLastRenderedBlock) {
  // Rows of 470 frames, four to an order: the first block ends in row 2, the second in row 4,
  // which is row 0 of order 1.
  RenderPtr render = Open(BuildXm(ToneSong(3, 4, "rows", 1, 255)));
  std::vector<int16_t> frames(1024 * 2);
  RenderSongFrames(render.get(), frames.data(), 1);
  EXPECT_EQ(0x00000002u, SongRenderRowOrder(render.get()));
  RenderSongFrames(render.get(), frames.data(), 1023);  // from the same block
  EXPECT_EQ(0x00000002u, SongRenderRowOrder(render.get()));
  RenderSongFrames(render.get(), frames.data(), 1024);
  EXPECT_EQ(0x00010000u, SongRenderRowOrder(render.get()));
}

TEST(SongRender, EffectsAreTheProgramsReverbThenCompressor) {
  std::vector<uint8_t> image = BuildXm(BusySong());
  RenderPtr dry = Open(image);
  RenderPtr wet = Open(image, SONG_RENDER_EFFECTS);
  const uint32_t frames = 48000;
  std::vector<int16_t> expected = Frames(dry.get(), frames);
  // As the device's callback runs the program's chain, a block at a time.
  EffectsChain chain;
  const EffectType types[2] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  ASSERT_EQ(0, chain.SetEffects(types, 2));
  ASSERT_EQ(0, chain.SetReverbParams(0, reverbParams));
  ASSERT_EQ(0, chain.SetCompressorParams(1, compressorParams));
  std::vector<int16_t> plain = expected;
  for (uint32_t n = 0; n < frames; n += 1024) {
    uint32_t count = std::min<uint32_t>(1024, frames - n);
    chain.Process(&expected[2 * n], &expected[2 * n], count);
  }
  ASSERT_FALSE(plain == expected);
  EXPECT_TRUE(Frames(wet.get(), frames) == expected);
}

// The system's own words for a path that does not exist.
#ifdef _WIN32
constexpr const char* kNoSuchPath = "Path not found";
#else
constexpr const char* kNoSuchPath = "No such file or directory";
#endif

TEST(SongRender, ARefusedSongSaysWhy) {
  std::vector<uint8_t> noPatterns = BuildXm(ToneSong(1, 4, "refused"));
  noPatterns[70] = noPatterns[71] = 0;  // a stored pattern count of 0 is rejected
  const SongAndReason cases[] = {
      {"the loader's reason", noPatterns.data(), noPatterns.size(), SONG_FROM_MEMORY,
       LoadFailureText(LOAD_FAILURE_NO_PATTERNS)},
      {"a file that cannot be opened", "/nonexistent/song.xm", 0, SONG_FROM_FILE,
       std::string("cannot open /nonexistent/song.xm: ") + kNoSuchPath},
      {"no song", nullptr, 0, SONG_FROM_MEMORY, "no song given"},
  };
  for (const SongAndReason& c : cases) {
    SCOPED_TRACE(c.what);
    char error[128];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(nullptr, OpenSongRender(c.song, c.size, c.flags, error, sizeof error));
    EXPECT_EQ(c.reason, error);
    // A short or missing error buffer is cut or skipped.
    char shortError[8];
    EXPECT_EQ(nullptr, OpenSongRender(c.song, c.size, c.flags, shortError, sizeof shortError));
    EXPECT_EQ(c.reason.substr(0, 7), shortError);
    EXPECT_EQ(nullptr, OpenSongRender(c.song, c.size, c.flags, nullptr, 0));
  }
  CloseSongRender(nullptr);
}

}  // namespace
}  // namespace xmtest
