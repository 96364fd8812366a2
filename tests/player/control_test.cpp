// The control interface on the hand-moved buffer, on one thread: PlaySong starts no thread
// here, and the render thread's procedure runs on the test's own thread against a scripted
// play cursor.
#include "execmusic/control.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "player/player.h"
#include "player/render.h"
#include "tests/player/control_helpers.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

constexpr uint32_t SEGMENT = SOUND_SEGMENT_BYTES;

uint32_t threadsCreated = 0;
int32_t NoThread(std::thread&) {
  ++threadsCreated;
  return 0;
}
int32_t ThreadFails(std::thread&) {
  ++threadsCreated;
  return -1;
}

bool SegmentSilent(const ManualSoundBuffer& buffer, uint32_t segment) {
  const uint8_t* bytes = buffer.Ring() + segment * SEGMENT;
  for (uint32_t i = 0; i < SEGMENT; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool RingCleared() {
  for (const BlockRecord& record : thePlayer.blockRing) {
    if (record.levels.load() != 0 || record.rowOrder.load() != 0) return false;
  }
  return true;
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCreate_ = renderThreadCreate;
    renderThreadCreate = NoThread;
    threadsCreated = 0;
    SetVolume(25);
  }
  void TearDown() override {
    StopSong();
    renderThreadCreate = savedCreate_;
    thePlayer.rowStartHook = nullptr;
    thePlayer.paused.store(0);
  }

  // A buffer that outlives the test body, so that the stop in TearDown finds it alive.
  ScriptedSoundBuffer& Buffer() {
    buffers_.push_back(std::make_unique<ScriptedSoundBuffer>());
    return *buffers_.back();
  }

  static int32_t Play(const std::vector<uint8_t>& image, SoundBuffer* buffer, uint32_t flags = 0) {
    return PlaySong(image.data(), image.size(), flags | SONG_FROM_MEMORY, buffer);
  }
  // Runs the render thread's procedure while the cursor visits `segments`, one per poll;
  // the poll after the last asks it to stop.
  static uint32_t RunTo(ScriptedSoundBuffer& buffer, const std::vector<uint32_t>& segments) {
    buffer.script.clear();
    for (uint32_t s : segments) buffer.script.push_back(s * SEGMENT);
    buffer.next = 0;
    thePlayer.stopRequest.store(0);
    return RenderThreadProc();
  }
  static void ExpectNothingHeld(ScriptedSoundBuffer& buffer) {
    EXPECT_FALSE(buffer.Playing());
    EXPECT_EQ(0u, buffer.Cursor());
    EXPECT_EQ(nullptr, thePlayer.buffer);
    EXPECT_FALSE(thePlayer.playerHeap.created);
    EXPECT_STREQ("", GetSongTitle());
    EXPECT_EQ(0u, GetLevels());
    EXPECT_EQ(0u, GetRowOrder());
    EXPECT_EQ(0u, GetPlayTime());
    EXPECT_EQ(0u, thePlayer.playingBlock.load());
    EXPECT_TRUE(RingCleared());
  }

 private:
  int32_t (*savedCreate_)(std::thread&) = nullptr;
  std::vector<std::unique_ptr<ScriptedSoundBuffer>> buffers_;
};

std::string WriteTempFile(const std::vector<uint8_t>& bytes, const char* name) {
  std::string path = ::testing::TempDir() + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, file);
  if (file != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return path;
}

TEST_F(ControlTest, EverySourcePlaysTheSameSong) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "from any source"));
  const ResourceEntry entry{158, RESOURCE_TYPE_RCDATA, image.data(),
                            static_cast<uint32_t>(image.size())};
  const ResourceModule module{&entry, 1};
  std::string path = WriteTempFile(image, "control_song.xm");
  const void* resourceId = reinterpret_cast<const void*>(uintptr_t{158});
  struct Case {
    const char* what;
    const void* song;
    uintptr_t moduleOrSize;
    uint32_t flags;
  };
  const Case cases[] = {
    {"memory", image.data(), image.size(), SONG_FROM_MEMORY},
#if !defined(_WIN32)  // there the resource source reads the executable's own resources
    {"resource", resourceId, reinterpret_cast<uintptr_t>(&module), SONG_FROM_RESOURCE},
#endif
    {"memory wins over file", image.data(), image.size(), SONG_FROM_MEMORY | SONG_FROM_FILE},
    {"file, whatever the second argument", path.c_str(), 7, SONG_FROM_FILE},
    {"file, other bits ignored", path.c_str(), image.size(), SONG_FROM_FILE | 4 | 0x100},
  };
  (void)resourceId;
  (void)module;
  std::vector<uint8_t> firstRing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    threadsCreated = 0;
    ScriptedSoundBuffer& buffer = Buffer();
    EXPECT_GT(PlaySong(c.song, c.moduleOrSize, c.flags, &buffer), 0);
    EXPECT_STREQ("from any source", GetSongTitle());
    EXPECT_TRUE(buffer.Playing());
    EXPECT_TRUE(buffer.Looping());
    EXPECT_EQ(16u, buffer.LockCount());
    EXPECT_EQ(0u, thePlayer.renderBlock);
    EXPECT_EQ(0u, thePlayer.playingBlock.load());
    EXPECT_EQ(0u, thePlayer.noLoop);
    EXPECT_EQ(0u, thePlayer.paused.load());
    EXPECT_EQ(1u, threadsCreated);
    EXPECT_FALSE(SegmentSilent(buffer, 0));
    std::vector<uint8_t> ring(buffer.Ring(), buffer.Ring() + SOUND_BUFFER_BYTES);
    if (firstRing.empty()) firstRing = ring;
    EXPECT_EQ(firstRing, ring);
    StopSong();
  }
  std::remove(path.c_str());
}

TEST_F(ControlTest, TheFlagsChooseTheSource) {
  // Each song argument only makes sense to one source: the others find no song.
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "flags"));
  std::string path = WriteTempFile(image, "control_flags.xm");
  const ResourceEntry entry{158, RESOURCE_TYPE_RCDATA, image.data(),
                            static_cast<uint32_t>(image.size())};
  const ResourceModule module{&entry, 1};
  struct Case {
    const char* what;
    const void* song;
    uintptr_t moduleOrSize;
    uint32_t flags;
  };
  const Case cases[] = {
      {"an image read as a file name", image.data(), image.size(), SONG_FROM_FILE},
      {"an image read as a resource id", image.data(), reinterpret_cast<uintptr_t>(&module),
       SONG_FROM_RESOURCE},
      {"a file name read as an image", path.c_str(), path.size() + 1, SONG_FROM_MEMORY},
      {"an id that is not in the module", reinterpret_cast<const void*>(uintptr_t{159}),
       reinterpret_cast<uintptr_t>(&module), SONG_FROM_RESOURCE},
      {"a file that does not exist", "/nonexistent/song.xm", 0, SONG_FROM_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSoundBuffer& buffer = Buffer();
    EXPECT_EQ(-1, PlaySong(c.song, c.moduleOrSize, c.flags, &buffer));
    ExpectNothingHeld(buffer);
  }
  std::remove(path.c_str());
}

TEST_F(ControlTest, AFailedStartHoldsNothing) {
  std::vector<uint8_t> good = BuildXm(ToneSong(1, 64, "good"));
  std::vector<uint8_t> noPatterns = good;
  noPatterns[70] = noPatterns[71] = 0;  // a stored pattern count of 0 is rejected
  struct Case {
    const char* what;
    const std::vector<uint8_t>* image;
    uint32_t flags;
    int32_t playResult;
    int32_t (*create)(std::thread&);
    uint32_t threads;
  };
  const Case cases[] = {
      {"the loader rejects the song", &noPatterns, 0, SOUND_OK, NoThread, 0},
      {"the buffer refuses to play", &good, 0, SOUND_ERR_GENERIC, NoThread, 0},
      {"no thread can be created", &good, 0, SOUND_OK, ThreadFails, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    threadsCreated = 0;
    renderThreadCreate = c.create;
    // The buffer may come in playing, its cursor anywhere.
    ScriptedSoundBuffer& buffer = Buffer();
    buffer.Play(SOUND_PLAY_LOOPING);
    buffer.MoveCursor(5 * SEGMENT);
    buffer.playResult = c.playResult;
    EXPECT_EQ(-1, Play(*c.image, &buffer, c.flags));
    ExpectNothingHeld(buffer);
    EXPECT_EQ(c.threads, threadsCreated);
  }
}

TEST_F(ControlTest, ABufferThatAlreadyPlaysIsRewoundBeforeTheFirstBlock) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "rewound"));
  ScriptedSoundBuffer& buffer = Buffer();
  buffer.Play(SOUND_PLAY_LOOPING);
  buffer.MoveCursor(5 * SEGMENT);
  ASSERT_GT(Play(image, &buffer), 0);
  // Playing from the start of segment 0, which holds the song's first block.
  EXPECT_TRUE(buffer.Playing());
  EXPECT_EQ(0u, buffer.Cursor());
  EXPECT_FALSE(SegmentSilent(buffer, 0));
}

TEST_F(ControlTest, ANullSongOnlyStops) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "stopped by null"));
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer), 0);
  RunTo(buffer, {3});
  PlaySong(nullptr, 0, 0, nullptr);
  EXPECT_EQ(1u, threadsCreated);
  ExpectNothingHeld(buffer);
  // The buffer is no longer held: a later stop leaves it alone.
  buffer.MoveCursor(2 * SEGMENT);
  EXPECT_EQ(-1, StopSong());
  EXPECT_EQ(2 * SEGMENT, buffer.Cursor());
}

TEST_F(ControlTest, PlayingAgainStopsTheFirstSongCompletely) {
  std::vector<uint8_t> first = BuildXm(ToneSong(2, 64, "first"));
  std::vector<uint8_t> second = BuildXm(ToneSong(1, 32, "second", 3, 150));
  ScriptedSoundBuffer& a = Buffer();
  ScriptedSoundBuffer& b = Buffer();
  ASSERT_GT(Play(second, &b), 0);
  uint32_t freshTime = GetPlayTime();
  StopSong();

  ASSERT_GT(Play(first, &a), 0);
  RunTo(a, {6});
  JumpToOrder(1);
  ASSERT_GT(Play(second, &b), 0);
  EXPECT_FALSE(a.Playing());
  EXPECT_EQ(0u, a.Cursor());
  EXPECT_STREQ("second", GetSongTitle());
  // The second song starts from scratch: its time, position and ring owe nothing to the first.
  EXPECT_EQ(freshTime, GetPlayTime());
  EXPECT_EQ(0u, thePlayer.playingBlock.load());
  EXPECT_EQ(0u, thePlayer.song.order);
  RunTo(b, {2});
  EXPECT_EQ(16u + 6u, a.LockCount());
  EXPECT_EQ(16u + 16u + 2u, b.LockCount());
}

TEST_F(ControlTest, StopWithNothingPlayingChangesOnlyTheRenderSegment) {
  thePlayer.renderBlock = 7;
  thePlayer.blockRing[3].levels.store(77);
  thePlayer.playTime.store(5);
  thePlayer.paused.store(1);
  thePlayer.noLoop = 1;
  SetVolume(10);
  EXPECT_EQ(-1, StopSong());
  EXPECT_EQ(0u, thePlayer.renderBlock);
  EXPECT_EQ(77u, thePlayer.blockRing[3].levels.load());
  EXPECT_EQ(5u, thePlayer.playTime.load());
  EXPECT_EQ(1u, thePlayer.paused.load());
  EXPECT_EQ(1u, thePlayer.noLoop);
  EXPECT_EQ(1036u, thePlayer.masterVolume.load());
  thePlayer.blockRing[3].levels.store(0);
  thePlayer.playTime.store(0);
  thePlayer.noLoop = 0;
}

TEST_F(ControlTest, PauseStreamsSilenceAndFreezesTheSong) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "pause"));
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer), 0);
  RunTo(buffer, {4});
  EXPECT_EQ(4u, thePlayer.playingBlock.load());

  PauseSong();
  EXPECT_EQ(1u, thePlayer.paused.load());
  const Song& song = thePlayer.song;
  const uint32_t order = song.order, row = song.row, tick = song.tick;
  const uint32_t left = song.samplesLeftInTick, time = GetPlayTime();
  RunTo(buffer, {8});
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(SegmentSilent(buffer, 4 + i)) << i;
    EXPECT_EQ(0u, thePlayer.blockRing[4 + i].levels.load()) << i;
    // A paused block holds where the song stands still.
    EXPECT_EQ(order * 65536 + row, thePlayer.blockRing[4 + i].rowOrder.load()) << i;
  }
  // The cursor is in segment 8, which still holds music from before the pause.
  EXPECT_EQ(8u, thePlayer.playingBlock.load());
  EXPECT_EQ(order, song.order);
  EXPECT_EQ(row, song.row);
  EXPECT_EQ(tick, song.tick);
  EXPECT_EQ(left, song.samplesLeftInTick);
  EXPECT_EQ(time, GetPlayTime());

  ResumeSong();
  EXPECT_EQ(0u, thePlayer.paused.load());
  RunTo(buffer, {10});
  EXPECT_FALSE(SegmentSilent(buffer, 8));
  EXPECT_FALSE(SegmentSilent(buffer, 9));
  EXPECT_NE(0u, thePlayer.blockRing[9].levels.load());
  EXPECT_EQ(10u, thePlayer.playingBlock.load());
  EXPECT_GT(GetPlayTime(), time);
}

// After a pause of any length the getters read the block in the segment the cursor is in:
// the silence of the pause while it plays, the music once it plays again.
TEST_F(ControlTest, PositionAndLevelsFollowTheCursorAfterPausesOfAnyLength) {
  // Rows of 470 frames: every block holds a new row.
  std::vector<uint8_t> image = BuildXm(ToneSong(8, 64, "pauses", 1, 255));
  for (uint32_t pause : {1u, 3u, 7u, 16u, 21u, 35u}) {
    SCOPED_TRACE("a pause of " + std::to_string(pause) + " blocks");
    ScriptedSoundBuffer& buffer = Buffer();
    ASSERT_GT(Play(image, &buffer), 0);
    uint32_t segment = 5;
    RunTo(buffer, {segment});
    PauseSong();
    // The cursor walks through the pause one segment a poll; the renderer fills silence
    // behind it.
    std::vector<uint32_t> walk;
    for (uint32_t i = 1; i <= pause; ++i) walk.push_back((segment + i) % RING_BLOCKS);
    RunTo(buffer, walk);
    segment = walk.back();
    ResumeSong();
    // Until the ring has gone round once, the cursor meets the pause's silence...
    std::vector<uint32_t> after;
    for (uint32_t i = 1; i <= 2 * RING_BLOCKS; ++i) {
      uint32_t at = (segment + i) % RING_BLOCKS;
      RunTo(buffer, {at});
      EXPECT_EQ(thePlayer.blockRing[at].levels.load(), GetLevels()) << i;
      EXPECT_EQ(thePlayer.blockRing[at].rowOrder.load(), GetRowOrder()) << i;
      if (i > RING_BLOCKS) {
        // ...then only music rendered after the pause.
        EXPECT_FALSE(SegmentSilent(buffer, at)) << i;
        EXPECT_NE(0u, GetLevels()) << i;
      }
    }
    StopSong();
  }
}

TEST_F(ControlTest, SetVolumeTakesTheTableEntryOfItsClampedIndex) {
  // 2 dB steps below unity at index 25; index 0 is 1 rather than the rounded -50 dB.
  for (uint32_t index = 0; index < 26; ++index) {
    SetVolume(index);
    uint32_t expected =
        index == 0
            ? 1u
            : static_cast<uint32_t>(std::lround(32768.0 * std::pow(10.0, -(25.0 - index) / 10.0)));
    EXPECT_EQ(expected, thePlayer.masterVolume.load()) << index;
  }
  for (uint32_t index : {26u, 1000u, 0xFFFFFFFFu, static_cast<uint32_t>(-1)}) {
    SetVolume(3);
    SetVolume(index);
    EXPECT_EQ(32768u, thePlayer.masterVolume.load()) << index;
  }
}

TEST_F(ControlTest, TheMasterVolumeHoldsAcrossSongsAndScalesTheOutput) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "volume"));
  ScriptedSoundBuffer& full = Buffer();
  thePlayer.masterVolume.store(0);  // never set
  ASSERT_GT(Play(image, &full), 0);
  EXPECT_EQ(32768u, thePlayer.masterVolume.load());
  StopSong();

  SetVolume(19);
  ScriptedSoundBuffer& quieter = Buffer();
  ASSERT_GT(Play(image, &quieter), 0);
  EXPECT_EQ(8231u, thePlayer.masterVolume.load());
  StopSong();
  ASSERT_GT(Play(image, &quieter), 0);
  EXPECT_EQ(8231u, thePlayer.masterVolume.load());
  // At full volume the output is the rounded mix itself; any other volume scales it.
  const int16_t* loud = reinterpret_cast<const int16_t*>(full.Ring());
  const int16_t* scaled = reinterpret_cast<const int16_t*>(quieter.Ring());
  uint32_t mismatches = 0;
  for (uint32_t i = 0; i < SOUND_BUFFER_BYTES / 2; ++i) {
    int32_t magnitude = static_cast<int32_t>((std::abs(loud[i]) * 8231u) >> 15);
    if (scaled[i] != (loud[i] < 0 ? -magnitude : magnitude)) ++mismatches;
  }
  EXPECT_EQ(0u, mismatches);
  StopSong();

  SetVolume(0);
  ScriptedSoundBuffer& silent = Buffer();
  ASSERT_GT(Play(image, &silent), 0);
  EXPECT_EQ(1u, thePlayer.masterVolume.load());
  for (uint32_t s = 0; s < RING_BLOCKS; ++s) EXPECT_TRUE(SegmentSilent(silent, s)) << s;
}

TEST_F(ControlTest, JumpToOrderTakesTheLow16BitsWithinTheSong) {
  std::vector<uint8_t> image = BuildXm(ToneSong(3, 64, "jumps"));
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer), 0);
  struct Case {
    uint32_t order;
    int32_t nextOrder;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 0}, {0x10002, 2}, {0xFFFF, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    JumpToOrder(c.order);
    // One word: the order in the high half, row 0 in the low half.
    EXPECT_EQ((c.order & 0xFFFF) << 16, thePlayer.jumpRequest.load()) << c.order;
    // The renderer bounds it by the song at the next row start.
    LoadedSong probe(image);
    probe.player->jumpRequest.store(thePlayer.jumpRequest.load());
    ManualSoundBuffer ring;
    probe.player->buffer = &ring;
    RenderBlock(*probe.player);
    EXPECT_EQ(static_cast<uint32_t>(c.nextOrder), probe.song().order) << c.order;
    EXPECT_EQ(0u, probe.song().row) << c.order;
  }
  // The 16 blocks before playback end inside row 2 (a row is 5760 frames); the next block
  // finishes it and starts the jump's row at frame 17280.
  JumpToOrder(2);
  RunTo(buffer, {1});
  EXPECT_EQ(2u, thePlayer.song.order);
  EXPECT_EQ(0u, thePlayer.song.row);
  EXPECT_EQ(0x20000u, thePlayer.blockRing[0].rowOrder.load());
}

TEST_F(ControlTest, GettersReadThePlayingBlockUntilAStopClearsThem) {
  std::vector<uint8_t> image = BuildXm(ToneSong(2, 8, "getters"));
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer), 0);
  RunTo(buffer, {5});
  EXPECT_EQ(5u, thePlayer.playingBlock.load());
  EXPECT_EQ(thePlayer.blockRing[5].levels.load(), GetLevels());
  EXPECT_EQ(thePlayer.blockRing[5].rowOrder.load(), GetRowOrder());
  EXPECT_NE(0u, GetLevels());
  // Block 5 ends at frame 6144: order 0, row 1 (rows of 5760 frames).
  EXPECT_EQ(1u, GetRowOrder());
  EXPECT_EQ(thePlayer.playTime.load(), GetPlayTime());
  EXPECT_GT(GetPlayTime(), 0u);
  EXPECT_STREQ("getters", GetSongTitle());
  EXPECT_EQ(-1, StopSong());
  ExpectNothingHeld(buffer);
}

TEST_F(ControlTest, ASuspendedSongStartsSilentAndBeginsAtTheTopOnResume) {
  std::vector<uint8_t> image = BuildXm(ToneSong(2, 64, "suspended"));
  struct RowStart {
    uint32_t order, row, frame;
  };
  std::vector<RowStart> rows;
  thePlayer.rowStartContext = &rows;
  thePlayer.rowStartHook = [](void* context, uint32_t order, uint32_t row, bool, uint32_t frame) {
    static_cast<std::vector<RowStart>*>(context)->push_back({order, row, frame});
  };
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer, SONG_SUSPENDED), 0);
  EXPECT_EQ(16u, thePlayer.paused.load());
  for (uint32_t s = 0; s < RING_BLOCKS; ++s) EXPECT_TRUE(SegmentSilent(buffer, s)) << s;
  EXPECT_TRUE(RingCleared());
  EXPECT_EQ(0u, GetPlayTime());
  RunTo(buffer, {3});
  EXPECT_EQ(3u, thePlayer.playingBlock.load());
  EXPECT_EQ(0u, GetLevels());
  EXPECT_TRUE(rows.empty());

  ResumeSong();
  RunTo(buffer, {5});
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(0u, rows[0].order);
  EXPECT_EQ(0u, rows[0].row);
  EXPECT_EQ(0u, rows[0].frame);
  EXPECT_FALSE(SegmentSilent(buffer, 3));
  EXPECT_FALSE(SegmentSilent(buffer, 4));
  EXPECT_EQ(5u, thePlayer.playingBlock.load());
}

// The cursor positions of a script, in bytes: segment and frame within it.
constexpr uint32_t At(uint32_t segment, uint32_t frame = 0) {
  return segment * SEGMENT + frame * 4;
}

TEST_F(ControlTest, ASongPlayedOnceIsHeardToItsLastFrameBeforeItStopsItself) {
  // Rows of 470 frames: 64 rows end at frame 30080, 384 frames into block 29, which goes to
  // segment 13. A song of 16 rows ends at frame 7520, 352 frames into segment 7, before
  // playback starts: the ring holds it whole.
  struct Case {
    const char* what;
    uint16_t rows;
    std::vector<uint32_t> script;  // the last position is the first past the last frame
  };
  const Case cases[] = {
      {"ending while it plays", 64, {At(8), At(4), At(12), At(13, 383), At(13, 384)}},
      {"ending before playback starts", 16, {At(0), At(4), At(7, 351), At(7, 352)}},
      {"the cursor passing the end between two polls",
       64,
       {At(8), At(4), At(12), At(13, 100), At(15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = BuildXm(ToneSong(1, c.rows, "played once", 1, 255));
    ScriptedSoundBuffer& buffer = Buffer();
    ASSERT_GT(Play(image, &buffer, SONG_NO_LOOP), 0);
    EXPECT_EQ(uint32_t{SONG_STATE_PLAYING}, GetSongState());
    buffer.script = c.script;
    buffer.next = 0;
    thePlayer.stopRequest.store(0);
    // The procedure returns by itself once the cursor has passed the last frame.
    EXPECT_EQ(0u, RenderThreadProc());
    EXPECT_EQ(c.script.size(), buffer.polls);
    EXPECT_EQ(c.script.size(), buffer.next);
    // Up to then the song was playing; then it was over.
    EXPECT_EQ(std::vector<uint32_t>(c.script.size(), SONG_STATE_PLAYING), buffer.states);
    EXPECT_EQ(uint32_t{SONG_STATE_ENDED}, GetSongState());
    ExpectNothingHeld(buffer);
    EXPECT_EQ(0u, thePlayer.renderBlock);
    // Nothing is held any more: a stop leaves the buffer alone, and the song is stopped.
    buffer.MoveCursor(3 * SEGMENT);
    EXPECT_EQ(-1, StopSong());
    EXPECT_EQ(3 * SEGMENT, buffer.Cursor());
    EXPECT_EQ(uint32_t{SONG_STATE_STOPPED}, GetSongState());
  }
}

TEST_F(ControlTest, AStopDuringTheDrainStopsAtOnce) {
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 16, "stopped early", 1, 255));
  ScriptedSoundBuffer& buffer = Buffer();
  ASSERT_GT(Play(image, &buffer, SONG_NO_LOOP), 0);
  // The song has ended inside the ring, but its frames are yet to be heard.
  EXPECT_EQ(0u, RunTo(buffer, {0, 4}));
  EXPECT_EQ(uint32_t{SONG_STATE_PLAYING}, GetSongState());
  EXPECT_TRUE(buffer.Playing());
  EXPECT_EQ(-1, StopSong());
  EXPECT_EQ(uint32_t{SONG_STATE_STOPPED}, GetSongState());
  ExpectNothingHeld(buffer);
}

// Real modules, in each mode: after SeekSong the render thread writes, in place of its next
// block, the block that holds the time, silent before it, so that from the time on the ring
// holds the frames a plain render gives from there, whether the seek goes forward or back, to
// a block boundary or into a block, past the end of a looping song or after a jump. Once the
// cursor reaches that block, the getters tell where the seek went.
TEST_F(ControlTest, ASeekGoesOnWithThePlainRendersFramesFromThatTimeBitForBit) {
  std::vector<std::string> files;
  for (const char* name :
       {"/usr/share/games/vodovod/walk.xm", "/usr/share/games/heroes/mod/heroes02.xm"}) {
    if (access(name, R_OK) == 0) files.push_back(name);
  }
  if (files.empty()) GTEST_SKIP() << "no corpus modules installed";
  constexpr uint32_t SEEK_SEGMENT = 6;  // where the cursor stands when each seek is asked
  constexpr uint32_t WRITTEN = 8;       // blocks compared after each seek
  for (const std::string& path : files) {
    for (uint32_t flags :
         {uint32_t{SONG_NO_LOOP}, uint32_t{SONG_NO_LOOP | SONG_TRACKER_MODE}, uint32_t{0}}) {
      SCOPED_TRACE(path + " flags " + std::to_string(flags));
      char error[512] = "";
      RenderPtr info(OpenSongRender(path.c_str(), 0, SONG_FROM_FILE | flags, error, sizeof error),
                     CloseSongRender);
      ASSERT_NE(nullptr, info) << error;
      SongInfo song;
      ASSERT_EQ(0, GetSongRenderInfo(info.get(), &song));
      ScriptedSoundBuffer& buffer = Buffer();
      ASSERT_GT(PlaySong(path.c_str(), 0, SONG_FROM_FILE | flags, &buffer), 0);
      RunTo(buffer, {4});
      JumpToOrder(2);  // the course is no longer the plain one: the seek starts it anew
      RunTo(buffer, {SEEK_SEGMENT});
      ASSERT_GT(song.durationMs, 20000u);
      // Back to the start, forward from there on the song's course, and back again.
      std::vector<uint32_t> times = {song.durationMs * 3 / 4 | 1, 12345, 0, 64, song.durationMs / 2,
                                     song.durationMs / 2 + 10001};
      if (flags == 0) times.push_back(song.durationMs + 2500);  // into the second pass
      for (uint32_t ms : times) {
        SCOPED_TRACE(ms);
        const uint32_t lead = ms * 48 % BLOCK_FRAMES;
        RenderPtr plain(
            OpenSongRender(path.c_str(), 0, SONG_FROM_FILE | flags, error, sizeof error),
            CloseSongRender);
        ASSERT_EQ(0, SeekSongRender(plain.get(), ms));
        std::vector<int16_t> expected = Frames(plain.get(), BLOCK_FRAMES - lead);
        const uint32_t rowOrder = SongRenderRowOrder(plain.get());  // at the block's end
        const std::vector<int16_t> rest = Frames(plain.get(), (WRITTEN - 1) * BLOCK_FRAMES);
        expected.insert(expected.end(), rest.begin(), rest.end());

        ASSERT_EQ(0, SeekSong(ms));
        RunTo(buffer, {SEEK_SEGMENT + WRITTEN});
        std::vector<int16_t> got(size_t{WRITTEN} * BLOCK_FRAMES * 2);
        for (uint32_t k = 0; k < WRITTEN; ++k) {
          std::memcpy(got.data() + size_t{k} * BLOCK_FRAMES * 2,
                      buffer.Ring() + (SEEK_SEGMENT + k) % RING_BLOCKS * SEGMENT, SEGMENT);
        }
        for (uint32_t i = 0; i < 2 * lead; ++i) ASSERT_EQ(0, got[i]) << "value " << i;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + 2 * lead));

        // The rest of the ring, written before the seek, plays first; then the seek's block.
        EXPECT_NE(rowOrder, GetRowOrder());
        RunTo(buffer, {SEEK_SEGMENT});
        EXPECT_EQ(rowOrder, GetRowOrder());
        // Rendered by now: the seek's block from the time, and 15 blocks after it (at least
        // 19 ms each, as playTime counts the runs between ticks in whole milliseconds).
        EXPECT_GE(GetPlayTime(), ms + 15 * 19);
        EXPECT_LE(GetPlayTime(), ms + 16 * 22);
      }
      StopSong();
    }
  }
}

TEST_F(ControlTest, ASeekPastTheEndOfASongPlayedOnceEndsItAsItsEndDoes) {
  // 16 rows of 5760 frames: 1920 ms.
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 16, "sought past its end"));
  ScriptedSoundBuffer& buffer = Buffer();
  EXPECT_EQ(-1, SeekSong(100));  // nothing plays
  ASSERT_GT(Play(image, &buffer, SONG_NO_LOOP), 0);
  RunTo(buffer, {2});
  PauseSong();
  ASSERT_EQ(0, SeekSong(1000));
  ASSERT_EQ(0, SeekSong(5000));  // the latest wins, once the song goes on
  RunTo(buffer, {4});
  EXPECT_TRUE(SegmentSilent(buffer, 2));
  EXPECT_TRUE(SegmentSilent(buffer, 3));
  EXPECT_EQ(0u, thePlayer.songEnded.load());
  ResumeSong();
  // The song ends where the next block begins; silence follows until the cursor has passed
  // it, and the song is over.
  buffer.script = {6 * SEGMENT, 12 * SEGMENT, 5 * SEGMENT};
  buffer.next = 0;
  thePlayer.stopRequest.store(0);
  EXPECT_EQ(0u, RenderThreadProc());
  EXPECT_EQ(3u, buffer.next);
  EXPECT_EQ(uint32_t{SONG_STATE_ENDED}, GetSongState());
  ExpectNothingHeld(buffer);
  EXPECT_EQ(-1, SeekSong(0));
}

TEST_F(ControlTest, TheLevelMeterLightsCellsOnADecibelScaleFromMinus60To0) {
  struct Case {
    uint32_t level, width, cells;
  };
  const Case cases[] = {
      {0, 20, 0},    {1, 20, 0},      // -90 dB and below the floor
      {33, 20, 0},   {328, 20, 7},    // -60 dB, -40 dB: 20 x 20 / 60 = 6.7
      {3277, 6, 4},  {3277, 20, 13},  // -20 dB: 6 x 40 / 60 = 4, 20 x 40 / 60 = 13.3
      {32768, 6, 6}, {65535, 6, 6},   // 0 dB, and above it
      {32768, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cells, LevelMeterCells(c.level, c.width)) << c.level << " of " << c.width;
  }
}

}  // namespace
}  // namespace xmtest
