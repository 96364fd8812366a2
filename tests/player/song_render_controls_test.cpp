// The offline render as a whole player: seeking exactly, volume, jumps, the position in
// time, the levels of the last block and what the song information tells.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "execmusic/song_render.h"
#include "player/song_render.h"
#include "tests/corpus.h"
#include "tests/player/control_helpers.h"

namespace xmtest {
namespace {

RenderPtr OpenFile(const std::string& path, uint32_t flags = SONG_NO_LOOP) {
  char error[512] = "";
  RenderPtr render(OpenSongRender(path.c_str(), 0, flags | SONG_FROM_FILE, error, sizeof error),
                   CloseSongRender);
  EXPECT_NE(nullptr, render) << error;
  return render;
}

RenderPtr OpenImage(const std::vector<uint8_t>& image, uint32_t flags = SONG_NO_LOOP) {
  return OpenRender(image, flags);
}

std::vector<std::string> SomeCorpusFiles() {
  std::vector<std::string> files;
  for (const char* name :
       {"/usr/share/games/vodovod/walk.xm", "/usr/share/games/heroes/mod/intro.xm",
        "/usr/share/games/heroes/mod/heroes02.xm"}) {
    if (access(name, R_OK) == 0) files.push_back(name);
  }
  return files;
}

// In both modes: a seek back loads the song anew, as it was opened.
TEST(SongRenderControls, ASeekGivesTheFramesOfAPlainRenderFromThereForwardBackAndAfterAJump) {
  const std::vector<std::string> files = SomeCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus modules installed";
  constexpr uint32_t SPAN = 5000;  // frames compared after each seek
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::vector<int16_t> exact;
    for (uint32_t flags : {uint32_t{SONG_NO_LOOP}, uint32_t{SONG_NO_LOOP | SONG_TRACKER_MODE}}) {
      SCOPED_TRACE(flags);
      RenderPtr plain = OpenFile(path, flags);
      const std::vector<int16_t> whole = Frames(plain.get(), 48000 * 16);
      // The two modes differ on these songs, so a mode lost on the way would show.
      if (flags == SONG_NO_LOOP)
        exact = whole;
      else
        EXPECT_NE(exact, whole);
      RenderPtr render = OpenFile(path, flags);
      Frames(render.get(), 3000);  // somewhere inside the first block
      JumpSongRenderToOrder(render.get(), 2);
      Frames(render.get(), 5000);
      // Forward from a jumped course, backwards, to 0, to a frame inside a block, forward.
      for (uint32_t ms : {7001u, 1234u, 0u, 15000u, 15001u, 9999u}) {
        SCOPED_TRACE(ms);
        ASSERT_EQ(0, SeekSongRender(render.get(), ms));
        EXPECT_EQ(ms, SongRenderPositionMs(render.get()));
        const size_t from = size_t{ms} * 48 * 2;
        const std::vector<int16_t> got = Frames(render.get(), SPAN);
        ASSERT_EQ(size_t{SPAN} * 2, got.size());
        EXPECT_TRUE(
            std::equal(got.begin(), got.end(), whole.begin() + static_cast<std::ptrdiff_t>(from)));
        EXPECT_EQ(ms + SPAN / 48, SongRenderPositionMs(render.get()));
      }
    }
  }
}

TEST(SongRenderControls, ASeekPastTheEndOfASongPlayedOnceFailsAndLeavesTheRenderAtItsEnd) {
  RenderPtr render =
      OpenImage(BuildXm(ToneSong(1, 16, "short")));  // 16 rows of 5760 frames: 1920 ms
  SongInfo info;
  ASSERT_EQ(0, GetSongRenderInfo(render.get(), &info));
  EXPECT_EQ(-1, SeekSongRender(render.get(), info.durationMs + 100));
  EXPECT_EQ(0u, Frames(render.get(), 100).size());
  EXPECT_EQ(0, SeekSongRender(render.get(), 100));  // back into the song
  EXPECT_EQ(200u, Frames(render.get(), 100).size());
  EXPECT_EQ(-1, SeekSongRender(nullptr, 0));
}

TEST(SongRenderControls,
     TheVolumeScalesEachFullVolumeSampleAsTheBlockConversionDoesFromTheNextBlock) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(2, 16, "volume"));
  RenderPtr full = OpenImage(image);
  const std::vector<int16_t> loud = Frames(full.get(), 4096);
  const uint32_t loudLevels = SongRenderLevels(full.get());
  EXPECT_NE(0u, loudLevels);
  for (uint32_t index : {0u, 13u, 24u, 25u, 99u}) {
    SCOPED_TRACE(index);
    RenderPtr render = OpenImage(image);
    std::vector<int16_t> got =
        Frames(render.get(), 1000);  // the first block is rendered at full volume
    SetSongRenderVolume(render.get(), index);
    const std::vector<int16_t> rest = Frames(render.get(), 4096 - 1000);
    got.insert(got.end(), rest.begin(), rest.end());
    const uint32_t gain = volumeTable[index < VOLUME_STEPS ? index : VOLUME_STEPS - 1];
    for (size_t i = 0; i < got.size(); ++i) {
      int32_t q = loud[i] < 0 ? -loud[i] : loud[i];
      if (i >= 2 * BLOCK_FRAMES) q = static_cast<int32_t>((static_cast<uint32_t>(q) * gain) >> 15);
      ASSERT_EQ(loud[i] < 0 ? -q : q, got[i]) << "value " << i;
    }
    if (index == 0) {
      EXPECT_EQ(0u, SongRenderLevels(render.get()));
    } else if (index >= 25) {
      EXPECT_EQ(loudLevels, SongRenderLevels(render.get()));
    }
  }
}

uint64_t FramesToTheEnd(SongRender* render, uint64_t limit) {
  static int16_t piece[2 * 4000];
  uint64_t frames = 0;
  while (frames < limit) {
    const uint32_t n = RenderSongFrames(
        render, piece, limit - frames < 4000 ? static_cast<uint32_t>(limit - frames) : 4000);
    if (n == 0) break;
    frames += n;
  }
  return frames;
}

TEST(SongRenderControls, TheLoopCountPlaysTheSongOnceOrThatManyTimesMoreOrForEver) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(2, 16, "loops"));
  const uint64_t pass = 32 * 5760;
  const struct {
    uint32_t openFlags, loops;
    uint64_t frames;
  } cases[] = {
      {0, 0, pass},                                         // once, on a render opened looping
      {SONG_NO_LOOP, 1, 2 * pass},                          // one extra pass
      {SONG_NO_LOOP, 3, 4 * pass},                          // three
      {SONG_NO_LOOP, SONG_RENDER_LOOP_FOREVER, 12 * pass},  // still going where the check stops
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loops);
    RenderPtr render = OpenImage(image, c.openFlags);
    ASSERT_EQ(0, SetSongRenderLoops(render.get(), c.loops));
    EXPECT_EQ(c.frames, FramesToTheEnd(render.get(), 12 * pass));
    EXPECT_EQ(-1, SetSongRenderLoops(render.get(), 0));  // after the first frame
  }
  // A seek back from the second pass gives the frames of a plain render with the same count.
  RenderPtr plain = OpenImage(image);
  ASSERT_EQ(0, SetSongRenderLoops(plain.get(), 1));
  const std::vector<int16_t> whole = Frames(plain.get(), 2 * pass);
  RenderPtr render = OpenImage(image);
  ASSERT_EQ(0, SetSongRenderLoops(render.get(), 1));
  Frames(render.get(), pass + 1000);  // into the second pass: the seek goes back, anew
  ASSERT_EQ(0, SeekSongRender(render.get(), 5000));
  const std::vector<int16_t> got = Frames(render.get(), 2 * pass);
  ASSERT_EQ(whole.size() - 5000 * 48 * 2, got.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 5000 * 48 * 2));
  EXPECT_EQ(-1, SetSongRenderLoops(nullptr, 0));
}

TEST(SongRenderControls, AJumpGoesOnAtRowZeroOfTheOrderAtTheNextRowStartAndTheTimeRunsOn) {
  RenderPtr render = OpenImage(BuildXm(ToneSong(4, 16, "jumps")));
  Frames(render.get(), 2048);
  JumpSongRenderToOrder(render.get(), 3);
  Frames(render.get(), 2048 + 6000);  // the next row start lies within 5760 frames
  EXPECT_EQ(3u, SongRenderRowOrder(render.get()) >> 16);
  EXPECT_EQ((2048u + 2048u + 6000u) * 1000 / 48000, SongRenderPositionMs(render.get()));
  JumpSongRenderToOrder(render.get(), 70000);  // beyond the song: order 0
  Frames(render.get(), 6000 + 2048);
  EXPECT_EQ(0u, SongRenderRowOrder(render.get()) >> 16);
}

TEST(SongRenderControls, TheInformationTellsWhatTheSongHoldsAndHowLongItPlays) {
  XmSong song = ToneSong(3, 16, "information");
  song.restartPosition = 1;
  // Six channels: the patterns are made again with that many (the packed size does not bound
  // the unpacking, so a 1-channel pattern would be read on into the instruments).
  song.channelCountField = 6;
  for (XmPattern& pattern : song.patterns)
    pattern = MakePattern(16, 6, {{0, 0, PatternCell{49, 1, 0, 0, 0}}});
  XmInstrument two;
  two.samples.push_back(SquareSample(32));
  two.samples.push_back(SquareSample(16));
  song.instruments.push_back(two);
  song.instruments.push_back(XmInstrument{});  // no samples
  RenderPtr render = OpenImage(BuildXm(song));
  SongInfo info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(0, GetSongRenderInfo(render.get(), &info));
  EXPECT_STREQ("information", info.title);
  EXPECT_EQ(6u, info.channels);
  EXPECT_EQ(3u, info.instruments);
  EXPECT_EQ(3u, info.samples);
  EXPECT_EQ(3u, info.patterns);
  EXPECT_EQ(3u, info.songLength);
  EXPECT_EQ(1u, info.restartPosition);
  EXPECT_EQ(0u, info.missingBytes);
  EXPECT_EQ(-1, GetSongRenderInfo(nullptr, &info));
  EXPECT_EQ(-1, GetSongRenderInfo(render.get(), nullptr));
}

// The duration is where a render of the song played once ends, to the millisecond, on every
// real module.
TEST(SongRenderControls, TheDurationIsWhereTheSongPlayedOnceEnds) {
  std::vector<std::string> files = CorpusFiles();
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    if (access(path.c_str(), R_OK) != 0) continue;
    RenderPtr render = OpenFile(path);
    SongInfo info;
    ASSERT_EQ(0, GetSongRenderInfo(render.get(), &info));
    uint64_t frames = 0;
    static int16_t block[2 * 48000];
    for (uint32_t n; (n = RenderSongFrames(render.get(), block, 48000)) > 0;) frames += n;
    EXPECT_EQ(frames * 1000 / 48000, info.durationMs);
    EXPECT_EQ(info.durationMs, SongRenderPositionMs(render.get()));
  }
}

// The duration is found when it is first asked for: asked in the middle of a render (after a
// seek back, so the render has loaded the song anew), it is the same, and the frames are
// those of a render that never asked.
TEST(SongRenderControls, TheDurationAskedLateIsTheSameAndChangesNoFrame) {
  std::vector<std::string> files = CorpusFiles();
  files.resize(files.size() < 3 ? files.size() : 3);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    if (access(path.c_str(), R_OK) != 0) continue;
    RenderPtr early = OpenFile(path);
    RenderPtr late = OpenFile(path);
    SongInfo earlyInfo;
    ASSERT_EQ(0, GetSongRenderInfo(early.get(), &earlyInfo));
    static int16_t a[2 * 4800], b[2 * 4800];
    ASSERT_EQ(4800u, RenderSongFrames(late.get(), b, 4800));
    ASSERT_EQ(0, SeekSongRender(late.get(), 0));
    for (uint32_t block = 0;; ++block) {
      if (block == 30) {
        SongInfo lateInfo;
        ASSERT_EQ(0, GetSongRenderInfo(late.get(), &lateInfo));
        EXPECT_EQ(0, std::memcmp(&earlyInfo, &lateInfo, sizeof earlyInfo));
      }
      const uint32_t n = RenderSongFrames(early.get(), a, 4800);
      ASSERT_EQ(n, RenderSongFrames(late.get(), b, 4800));
      ASSERT_EQ(0, std::memcmp(a, b, n * 4)) << "block " << block;
      if (n == 0) break;
    }
  }
}

TEST(SongRenderRate, FloatFramesAtTheOwnRateAreTheSixteenBitOnesOver32768) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(2, 16, "float"));
  RenderPtr ints = OpenImage(image);
  RenderPtr floats = OpenImage(image);
  const std::vector<int16_t> expected = Frames(ints.get(), 48000);
  std::vector<float> got(2 * 48000);
  // In pieces that cross blocks, with 16-bit pieces in between on the same render.
  uint32_t at = 0;
  for (uint32_t piece : {1u, 1500u, 777u, 20000u}) {
    ASSERT_EQ(piece, RenderSongFramesFloat(floats.get(), got.data() + 2 * at, piece));
    at += piece;
    std::vector<int16_t> between = Frames(floats.get(), 100);
    for (uint32_t i = 0; i < 200; ++i) got[2 * at + i] = between[i] / 32768.0f;
    at += 100;
  }
  for (uint32_t i = 0; i < 2 * at; ++i) ASSERT_EQ(expected[i] / 32768.0f, got[i]) << "value " << i;
}

TEST(SongRenderRate, OtherRatesGiveTheSongsLengthInTheirFramesWithItsSound) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(2, 16, "rates"));  // 32 rows of 5760 frames
#ifndef HAVE_SOXR
  // A build without the resampler (Windows, the web) offers the player's own rate only.
  RenderPtr only = OpenImage(image);
  EXPECT_EQ(-1, SetSongRenderRate(only.get(), 44100));
  EXPECT_EQ(0, SetSongRenderRate(only.get(), 48000));
  GTEST_SKIP() << "built without the resampler: only 48000 Hz";
#endif
  const uint64_t sourceFrames = 32 * 5760;
  RenderPtr own = OpenImage(image);
  const std::vector<int16_t> reference = Frames(own.get(), 48000 * 10);
  double referenceEnergy = 0;
  for (int16_t v : reference) referenceEnergy += static_cast<double>(v) * v;
  for (uint32_t rate : {8000u, 44100u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    RenderPtr render = OpenImage(image);
    ASSERT_EQ(0, SetSongRenderRate(render.get(), rate));
    std::vector<int16_t> frames;
    int16_t piece[2 * 3000];
    for (uint32_t n; (n = RenderSongFrames(render.get(), piece, 3000)) > 0;)
      frames.insert(frames.end(), piece, piece + 2 * n);
    const double expected = static_cast<double>(sourceFrames) * rate / 48000;
    EXPECT_NEAR(expected, frames.size() / 2.0, 2.0);
    EXPECT_EQ(static_cast<uint32_t>(frames.size() / 2 * 1000 / rate),
              SongRenderPositionMs(render.get()));
    // A square tone of low pitch: nearly all its energy lies below 4000 Hz and passes.
    double energy = 0;
    for (int16_t v : frames) energy += static_cast<double>(v) * v;
    EXPECT_NEAR(1.0, energy / rate / (referenceEnergy / 48000), rate == 8000 ? 0.1 : 0.02);
  }
  RenderPtr render = OpenImage(image);
  EXPECT_EQ(-1, SetSongRenderRate(render.get(), 7999));
  EXPECT_EQ(-1, SetSongRenderRate(render.get(), 192001));
  EXPECT_EQ(0, SetSongRenderRate(render.get(), 44100));
  Frames(render.get(), 1);
  EXPECT_EQ(-1, SetSongRenderRate(render.get(), 48000));  // after the first frame
  EXPECT_EQ(0, SeekSongRender(render.get(), 1000));
  EXPECT_EQ(1000u, SongRenderPositionMs(render.get()));
}

}  // namespace
}  // namespace xmtest
