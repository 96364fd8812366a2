// The player's own outputs: a song plays on a clock output with the render thread live, and
// closing the output it plays into stops the song before the buffer goes.
#include <gtest/gtest.h>

#include <vector>

#include "execmusic/control.h"
#include "execmusic/output.h"
#include "tests/player/control_helpers.h"

namespace xmtest {
namespace {

TEST(OutputThreads, ASongPlaysOnAClockOutputUntilItsOutputIsClosed) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(3, 8, "on a clock", 1, 255));
  for (uint32_t flags : {0u + SOUND_OUTPUT_CLOCK, 0u + SOUND_OUTPUT_CLOCK + SOUND_OUTPUT_EFFECTS}) {
    SCOPED_TRACE(flags);
    SoundBuffer* output = OpenSoundOutput(flags);
    ASSERT_NE(output, nullptr) << SoundOutputError();
    EXPECT_STREQ(SoundOutputError(), "");
    ASSERT_GT(PlaySong(image.data(), image.size(), SONG_FROM_MEMORY, output), 0);
    EXPECT_STREQ(GetSongTitle(), "on a clock");
    // At speed 1 and 255 BPM a row lasts 470 frames: the cursor reaches order 1 in 0.1 s.
    EXPECT_TRUE(WaitFor([] { return (GetRowOrder() >> 16) >= 1; })) << std::hex << GetRowOrder();
    EXPECT_GT(GetPlayTime(), 0u);
    CloseSoundOutput(output);
    EXPECT_STREQ(GetSongTitle(), "");
    EXPECT_EQ(GetPlayTime(), 0u);
  }
}

TEST(OutputThreads, ClosingAnotherOutputLeavesTheSongPlaying) {
  const std::vector<uint8_t> image = BuildXm(ToneSong(2, 8, "stays", 1, 255));
  SoundBuffer* playing = OpenSoundOutput(SOUND_OUTPUT_CLOCK);
  SoundBuffer* idle = OpenSoundOutput(SOUND_OUTPUT_CLOCK);
  ASSERT_NE(playing, nullptr);
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(playing, idle);
  ASSERT_GT(PlaySong(image.data(), image.size(), SONG_FROM_MEMORY, playing), 0);
  CloseSoundOutput(idle);
  CloseSoundOutput(idle);     // already closed: ignored
  CloseSoundOutput(nullptr);  // ignored
  EXPECT_STREQ(GetSongTitle(), "stays");
  const uint32_t before = GetPlayTime();
  EXPECT_TRUE(WaitFor([&] { return GetPlayTime() > before; }));
  StopSong();
  CloseSoundOutput(playing);
}

}  // namespace
}  // namespace xmtest
