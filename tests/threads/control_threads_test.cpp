// The control interface with its render thread live: playback behind a moving cursor, the
// self-stop at the end of a song played without looping while other threads read the
// getters, a song replacing a playing one, and random control sequences against a cursor
// that another thread moves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "execmusic/control.h"
#include "execmusic/song_render.h"
#include "platform/clock_sound_buffer.h"
#include "platform/resources.h"
#include "platform/stream_sound_buffer.h"
#include "platform/thread_priority.h"
#include "player/player.h"
#include "player/render.h"
#include "tests/player/control_helpers.h"

namespace xmtest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

int32_t Play(const std::vector<uint8_t>& image, SoundBuffer* buffer, uint32_t flags = 0) {
  return PlaySong(image.data(), image.size(), flags | SONG_FROM_MEMORY, buffer);
}

class ControlThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetVolume(25); }
  void TearDown() override { StopSong(); }

  // A buffer that outlives the test body, so that the stop in TearDown finds it alive.
  SteppingSoundBuffer& Buffer(uint32_t step) {
    buffers_.push_back(std::make_unique<SteppingSoundBuffer>(step));
    return *buffers_.back();
  }

 private:
  std::vector<std::unique_ptr<SteppingSoundBuffer>> buffers_;
};

TEST_F(ControlThreadsTest, TheThreadFillsTheRingBehindTheCursorUntilStopped) {
  std::vector<uint8_t> image = BuildXm(ToneSong(2, 64, "live"));
  SteppingSoundBuffer& buffer = Buffer(SOUND_SEGMENT_BYTES);
  ASSERT_GT(Play(image, &buffer), 0);
  uint32_t startTime = GetPlayTime();
  // Every poll finds the cursor one segment on, so the thread renders a block per poll.
  EXPECT_TRUE(WaitFor([&] { return GetPlayTime() > startTime + 500; }));
  EXPECT_TRUE(WaitFor([] { return renderThreadPriority.load() >= 0; }));
  int32_t priority = renderThreadPriority.load();
  EXPECT_TRUE(priority == THREAD_PRIORITY_UNCHANGED || priority == THREAD_PRIORITY_NICE ||
              priority == THREAD_PRIORITY_REALTIME);
  EXPECT_NE(0u, GetLevels());
  EXPECT_STREQ("live", GetSongTitle());

  EXPECT_EQ(-1, StopSong());
  EXPECT_FALSE(buffer.Playing());
  EXPECT_EQ(0u, buffer.Cursor());
  uint32_t locks = buffer.LockCount();
  EXPECT_GT(locks, 16u + 20u);
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(locks, buffer.LockCount());
  EXPECT_EQ(0u, GetPlayTime());
  EXPECT_EQ(0u, GetLevels());
  EXPECT_STREQ("", GetSongTitle());
}

TEST_F(ControlThreadsTest, ASongWithoutLoopingStopsItselfWhileOthersWatch) {
  // Rows of 470 frames: the song ends at frame 30080, in block 29 (segment 13).
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "watched to the end", 1, 255));
  for (int round = 0; round < 3; ++round) {
    SteppingSoundBuffer& buffer = Buffer(SOUND_SEGMENT_BYTES);
    ASSERT_GT(Play(image, &buffer, SONG_NO_LOOP), 0);
    // Two threads read everything, the title's characters included, while the song ends.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> badTitles{0};
    auto watch = [&] {
      while (!stop.load()) {
        char copy[SONG_TITLE_BYTES];
        GetSongTitleCopy(copy, sizeof copy);
        if (std::strcmp(copy, "watched to the end") != 0 && copy[0] != '\0') ++badTitles;
        // Once ended, everything the song showed is cleared.
        if (GetSongState() == SONG_STATE_ENDED &&
            (GetPlayTime() != 0 || GetSongTitleCopy(nullptr, 0) != 0)) {
          ++badTitles;
        }
        GetLevels();
        GetRowOrder();
      }
    };
    std::thread first(watch);
    std::thread second(watch);
    EXPECT_TRUE(WaitFor([] { return GetSongState() == SONG_STATE_ENDED; }));
    EXPECT_FALSE(buffer.Playing());
    stop.store(true);
    first.join();
    second.join();
    EXPECT_EQ(0u, badTitles.load());
    EXPECT_EQ(0u, buffer.Cursor());
    EXPECT_EQ(0u, GetPlayTime());
    EXPECT_EQ(0u, GetLevels());
    EXPECT_EQ(0u, GetRowOrder());
    // The ended thread is reaped by the next stop, which finds nothing else to release.
    // One block per poll, as the cursor moves a segment a poll: blocks 16 to 29, where the
    // song ends in segment 13, then 15 of silence until the cursor has left segment 13.
    EXPECT_EQ(-1, StopSong());
    EXPECT_EQ(16u + 14u + 15u, buffer.LockCount());
    EXPECT_EQ(0u, buffer.Cursor());
  }
}

TEST_F(ControlThreadsTest, ASongWithoutLoopingEndsInRealTimeOnTheClock) {
  // 64 rows of 470 frames end at frame 30080 (0.627 s), 384 frames into block 29, which goes
  // to segment 13; the clock's cursor moves at 48000 frames a second.
  std::vector<uint8_t> image = BuildXm(ToneSong(1, 64, "on the clock", 1, 255));
  auto clock = std::make_unique<ClockSoundBuffer>();
  auto start = Clock::now();
  ASSERT_GT(Play(image, clock.get(), SONG_NO_LOOP), 0);
  EXPECT_TRUE(clock->IsPlaying());
  EXPECT_TRUE(WaitFor([] { return GetSongState() == SONG_STATE_ENDED; }));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Ended only once the cursor has passed the last frame (the upper bound is generous, for
  // busy machines); the buffer is stopped at 0 and what the song showed is cleared.
  EXPECT_GT(seconds, 30080.0 / 48000);
  EXPECT_LT(seconds, 5.0);
  EXPECT_FALSE(clock->IsPlaying());
  uint32_t cursor = 1;
  clock->GetCurrentPosition(&cursor);
  EXPECT_EQ(0u, cursor);
  EXPECT_STREQ("", GetSongTitle());
  EXPECT_EQ(0u, GetPlayTime());
  EXPECT_EQ(0u, GetLevels());
  EXPECT_EQ(-1, StopSong());
  EXPECT_EQ(uint32_t{SONG_STATE_STOPPED}, GetSongState());
  // Segment 13 holds the song's last 384 frames, then silence.
  const int16_t* end = reinterpret_cast<const int16_t*>(clock->Data() + 13 * SOUND_SEGMENT_BYTES);
  EXPECT_TRUE(std::any_of(end, end + 384 * 2, [](int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::all_of(end + 384 * 2, end + 1024 * 2, [](int16_t v) { return v == 0; }));
}

// A song played once into a buffer that a device-like thread plays in real time, 256 frames
// every 5.3 ms, recording what it plays: from the first sound to the last frame the
// recording is the offline render bit for bit, silence follows, and the state turns to
// ended only after the last frame was played.
TEST_F(ControlThreadsTest, ASongPlayedOnceIsHeardToItsLastFrameBeforeItEnds) {
  // 30080 frames, ending after the ring's first lap; 7520 frames, ending within the blocks
  // PlaySong renders before playback.
  for (uint16_t rows : {64, 16}) {
    SCOPED_TRACE(rows);
    const std::vector<uint8_t> image = BuildXm(ToneSong(1, rows, "heard", 1, 255));
    SongRender* render =
        OpenSongRender(image.data(), image.size(), SONG_FROM_MEMORY | SONG_NO_LOOP, nullptr, 0);
    ASSERT_NE(nullptr, render);
    std::vector<int16_t> expected(48000 * 2);
    expected.resize(size_t{RenderSongFrames(render, expected.data(), 48000)} * 2);
    CloseSongRender(render);
    ASSERT_EQ(size_t{rows} * 470 * 2, expected.size());

    StreamSoundBuffer device;
    std::vector<int16_t> recorded;
    size_t endedAt = 0;  // frames played before the state was first seen ended
    std::atomic<bool> stop{false};
    std::thread player([&] {
      int16_t out[256 * 2];
      while (!stop.load()) {
        if (endedAt == 0 && GetSongState() == SONG_STATE_ENDED) endedAt = recorded.size() / 2;
        device.Render(out, 256);
        recorded.insert(recorded.end(), out, out + 256 * 2);
        std::this_thread::sleep_for(std::chrono::microseconds(5333));
      }
    });
    ASSERT_GT(Play(image, &device, SONG_NO_LOOP), 0);
    EXPECT_TRUE(WaitFor([] { return GetSongState() == SONG_STATE_ENDED; }));
    std::this_thread::sleep_for(milliseconds(50));
    stop.store(true);
    player.join();

    auto sound = [](const std::vector<int16_t>& v) {
      return static_cast<size_t>(
                 std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin()) &
             ~size_t{1};
    };
    const size_t from = sound(recorded), expectedFrom = sound(expected);
    const size_t length = expected.size() - expectedFrom;
    ASSERT_LT(expectedFrom, expected.size());
    ASSERT_GE(recorded.size(), from + length);
    EXPECT_TRUE(
        std::equal(expected.begin() + expectedFrom, expected.end(), recorded.begin() + from));
    EXPECT_TRUE(std::all_of(recorded.begin() + from + length, recorded.end(),
                            [](int16_t v) { return v == 0; }));
    EXPECT_GE(endedAt, (from + length) / 2);
    EXPECT_EQ(-1, StopSong());
  }
}

TEST_F(ControlThreadsTest, PlayingAgainEndsTheFirstSongsThread) {
  std::vector<uint8_t> first = BuildXm(ToneSong(2, 64, "first"));
  std::vector<uint8_t> second = BuildXm(ToneSong(2, 64, "second"));
  SteppingSoundBuffer& a = Buffer(SOUND_SEGMENT_BYTES);
  SteppingSoundBuffer& b = Buffer(SOUND_SEGMENT_BYTES);
  ASSERT_GT(Play(first, &a), 0);
  EXPECT_TRUE(WaitFor([&] { return GetPlayTime() > 400; }));
  ASSERT_GT(Play(second, &b), 0);
  EXPECT_STREQ("second", GetSongTitle());
  EXPECT_FALSE(a.Playing());
  EXPECT_EQ(0u, a.Cursor());
  uint32_t locks = a.LockCount();
  uint32_t startTime = GetPlayTime();
  EXPECT_TRUE(WaitFor([&] { return GetPlayTime() > startTime + 200; }));
  EXPECT_EQ(locks, a.LockCount());
  EXPECT_EQ(0u, a.Cursor());
}

// Random control sequences with the render thread live, a thread moving the cursor at
// random and another one steering and reading at random.
TEST_F(ControlThreadsTest, RandomControlSequences) {
  // Speed 2 at 200 BPM: 1200-frame rows. Speed 1 at 255 BPM: 470-frame rows, so a song of
  // 36 rows played without looping ends in the first block of playback (its last row starts
  // at frame 16450), one of 16 rows before playback.
  const std::vector<uint8_t> looping = BuildXm(ToneSong(3, 16, "three orders", 2, 200));
  const std::vector<uint8_t> endsSoon = BuildXm(ToneSong(1, 36, "ends soon", 1, 255));
  const std::vector<uint8_t> endsEarly = BuildXm(ToneSong(1, 16, "ends early", 1, 255));
  const ResourceEntry entry{158, RESOURCE_TYPE_RCDATA, const_cast<uint8_t*>(looping.data()),
                            static_cast<uint32_t>(looping.size())};
  const ResourceModule module{&entry, 1};

  // Moved by the other thread only: it steps nothing itself.
  SteppingSoundBuffer& buffer = Buffer(0);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> badReads{0};
  std::thread mover([&] {
    std::mt19937 random(1);
    uint32_t cursor = 0;
    while (!done.load()) {
      cursor += 1024 * (random() % 24);
      buffer.MoveCursor(cursor);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
  });
  std::thread steerer([&] {
    std::mt19937 random(2);
    while (!done.load()) {
      // Mostly reading, and seldom pausing, jumping or seeking, so that songs also reach their end.
      uint32_t pick = random() % 256;
      if (pick == 0) {
        PauseSong();
      } else if (pick == 1) {
        JumpToOrder(random() % 5);
      } else if (pick == 2) {
        SeekSong(random() % 3000);
      } else if (pick < 16) {
        ResumeSong();
      } else if (pick < 32) {
        SetVolume(random() % 30);
      } else {
        // The order shown is one the songs have; an unshown title reads empty.
        if ((GetRowOrder() >> 16) >= 3) ++badReads;
        GetLevels();
        GetPlayTime();
        char title[SONG_TITLE_BYTES];
        GetSongTitleCopy(title, sizeof title);
        const std::string shown = title;
        if (shown != "" && shown != "three orders" && shown != "ends soon" &&
            shown != "ends early") {
          ++badReads;
        }
        if (GetSongState() > SONG_STATE_ENDED) ++badReads;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    }
  });

  std::mt19937 random(3);
  for (int sequence = 0; sequence < 500; ++sequence) {
    uint32_t suspended = random() % 4 == 0 ? SONG_SUSPENDED : 0;
    switch (random() % 5) {
      case 0:
#if defined(_WIN32)
        // The Windows build's resource source reads the executable's own resources (its
        // test is in sources_test): the same song comes from memory here.
        (void)module;
        EXPECT_GT(Play(looping, &buffer, suspended), 0);
#else
        EXPECT_GT(PlaySong(reinterpret_cast<const void*>(uintptr_t{158}),
                           reinterpret_cast<uintptr_t>(&module), suspended, &buffer),
                  0);
#endif
        break;
      case 1:
        EXPECT_GT(Play(endsSoon, &buffer, SONG_NO_LOOP | suspended), 0);
        // Give it about the time it needs to end by itself, so that its stop meets the
        // controls that follow at every moment.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
        break;
      case 2:
        // It ends before playback unless paused then (by the flag or the other thread).
        EXPECT_GT(Play(endsEarly, &buffer, SONG_NO_LOOP | suspended), 0);
        break;
      default: EXPECT_GT(Play(looping, &buffer, suspended), 0); break;
    }
    uint32_t steps = random() % 8;
    for (uint32_t step = 0; step < steps; ++step) {
      switch (random() % 9) {
        case 0: PauseSong(); break;
        case 1: ResumeSong(); break;
        case 2: SetVolume(random() % 30); break;
        case 3:
          if (random() % 2 == 0)
            JumpToOrder(random() % 5);
          else
            SeekSong(random() % 3000);
          break;
        case 4:
          GetLevels();
          GetRowOrder();
          GetPlayTime();
          GetSongTitle();
          break;
        case 5:
          EXPECT_EQ(-1, StopSong());
          EXPECT_EQ(0u, GetPlayTime());
          EXPECT_EQ(0u, GetLevels());
          EXPECT_EQ(0u, GetRowOrder());
          EXPECT_STREQ("", GetSongTitle());
          EXPECT_FALSE(buffer.Playing());
          break;
        case 6: PlaySong(nullptr, 0, 0, nullptr); break;
        default: std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000)); break;
      }
    }
  }
  StopSong();
  done.store(true);
  mover.join();
  steerer.join();
  EXPECT_EQ(0u, badReads.load());
  EXPECT_FALSE(buffer.Playing());
}

// What the render thread writes, block by block, in the order it writes them.
class RecordingSoundBuffer : public SteppingSoundBuffer {
 public:
  static constexpr uint32_t CAPACITY = 2000;  // blocks kept; later ones are not
  RecordingSoundBuffer() : SteppingSoundBuffer(SOUND_SEGMENT_BYTES), blocks_(CAPACITY * 2048) {}
  int32_t Unlock(void* region, uint32_t regionBytes) override {
    const uint32_t n = written.load();
    if (n < CAPACITY && regionBytes == SOUND_SEGMENT_BYTES)
      std::memcpy(&blocks_[size_t{n} * 2048], region, regionBytes);
    written.store(n + 1);
    return SteppingSoundBuffer::Unlock(region, regionBytes);
  }
  // Block n's frames; read only once the render thread has ended.
  const int16_t* Block(uint32_t n) const { return &blocks_[size_t{n} * 2048]; }
  std::atomic<uint32_t> written{0};

 private:
  std::vector<int16_t> blocks_;
};

// Live, with the render thread running: each seek is carried out at the next block the thread
// writes (or the one after, when it was writing one as the seek came), and from the time on
// the blocks hold the frames a plain render gives from there.
TEST_F(ControlThreadsTest, TheBlocksAfterALiveSeekAreThoseOfAPlainRenderFromTheTime) {
  const char* path = "/usr/share/games/heroes/mod/heroes02.xm";
  if (access(path, R_OK) != 0) GTEST_SKIP() << "no " << path;
  constexpr uint32_t COMPARED = 10;  // blocks compared after each seek
  RecordingSoundBuffer buffer;
  ASSERT_GT(PlaySong(path, 0, SONG_FROM_FILE | SONG_NO_LOOP, &buffer), 0);
  struct Seek {
    uint32_t ms, before;  // the blocks written before SeekSong was called
  };
  std::vector<Seek> seeks;
  for (uint32_t ms : {20001u, 5000u, 30011u, 30011u + 2000u}) {
    EXPECT_TRUE(WaitFor([&] { return buffer.written.load() >= 40 + 20 * seeks.size(); }));
    seeks.push_back({ms, buffer.written.load()});
    ASSERT_EQ(0, SeekSong(ms));
  }
  EXPECT_TRUE(WaitFor([&] { return buffer.written.load() >= seeks.back().before + 2 + COMPARED; }));
  StopSong();
  ASSERT_LE(buffer.written.load(), RecordingSoundBuffer::CAPACITY);

  for (const Seek& seek : seeks) {
    SCOPED_TRACE(seek.ms);
    RenderPtr plain(OpenSongRender(path, 0, SONG_FROM_FILE | SONG_NO_LOOP, nullptr, 0),
                    CloseSongRender);
    ASSERT_EQ(0, SeekSongRender(plain.get(), seek.ms));
    const uint32_t lead = seek.ms * 48 % BLOCK_FRAMES;
    std::vector<int16_t> expected(size_t{lead} * 2, 0);
    const std::vector<int16_t> frames = Frames(plain.get(), COMPARED * BLOCK_FRAMES - lead);
    expected.insert(expected.end(), frames.begin(), frames.end());
    bool found = false;
    for (uint32_t first = seek.before; first <= seek.before + 1 && !found; ++first) {
      found = true;
      for (uint32_t k = 0; k < COMPARED && found; ++k) {
        found = std::equal(expected.begin() + size_t{k} * 2048,
                           expected.begin() + size_t{k + 1} * 2048, buffer.Block(first + k));
      }
    }
    EXPECT_TRUE(found) << "after " << seek.before << " blocks";
  }
}

}  // namespace
}  // namespace xmtest

namespace xmtest {
namespace {

struct RowStartRecord {
  uint32_t order, row, songLength;
  bool orderTaken;
};

// Jumps from another thread race the row starts of a fast song and songs of different
// lengths replacing each other: every jump lands whole, at row 0 of an order position the
// song then loaded has, and no row start ever half-takes one (row 0 of the old order, or the
// new order at the old row + 1). Patterns of 4 rows at 470 frames a row.
TEST(ControlJumpsThreads, JumpsLandWholeWithinTheLoadedSong) {
  const std::vector<uint8_t> longSong = BuildXm(ToneSong(8, 4, "long", 1, 255));
  const std::vector<uint8_t> shortSong = BuildXm(ToneSong(2, 4, "short", 1, 255));
  std::vector<RowStartRecord> rows;
  rows.reserve(1 << 20);
  thePlayer.rowStartContext = &rows;
  thePlayer.rowStartHook = [](void* context, uint32_t order, uint32_t row, bool orderTaken,
                              uint32_t) {
    auto& out = *static_cast<std::vector<RowStartRecord>*>(context);
    if (out.size() < out.capacity()) {
      out.push_back({order, row, thePlayer.song.songLength, orderTaken});
    }
  };
  std::atomic<bool> done{false};
  std::thread jumper([&] {
    std::minstd_rand random(7);
    while (!done.load()) JumpToOrder(random() % 8);
  });
  // Row starts as fast as blocks render: the render thread's procedure without its sleeps,
  // on a thread of the test, against a buffer that nothing plays.
  auto savedCreate = renderThreadCreate;
  renderThreadCreate = [](std::thread&) { return int32_t{0}; };
  ManualSoundBuffer ring;
  ASSERT_GT(PlaySong(longSong.data(), longSong.size(), SONG_FROM_MEMORY, &ring), 0);
  std::thread renderer([] {
    const auto until = Clock::now() + milliseconds(1500);
    while (Clock::now() < until) RenderBlock(thePlayer);
  });
  renderer.join();
  StopSong();
  renderThreadCreate = savedCreate;
  // Songs of both lengths replacing each other under the live render thread.
  SteppingSoundBuffer buffer(SOUND_SEGMENT_BYTES);
  for (int i = 0; i < 24; ++i) {
    const std::vector<uint8_t>& image = i % 2 == 0 ? longSong : shortSong;
    ASSERT_GT(PlaySong(image.data(), image.size(), SONG_FROM_MEMORY, &buffer), 0);
    std::this_thread::sleep_for(milliseconds(40));
  }
  StopSong();
  done.store(true);
  jumper.join();
  thePlayer.rowStartHook = nullptr;

  ASSERT_GT(rows.size(), 1000u);
  uint32_t wrong = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowStartRecord& r = rows[i];
    // A new order position starts at row 0; row 0 comes only with a new order position
    // (patterns have 4 rows and nothing else sets the row).
    bool whole = r.orderTaken ? r.row == 0 : r.row != 0;
    if (!whole || r.order >= r.songLength) {
      if (++wrong <= 5) {
        ADD_FAILURE() << "row start " << i << ": order " << r.order << " row " << r.row
                      << (r.orderTaken ? " (order taken)" : "") << " in a song of " << r.songLength
                      << " orders";
      }
    }
  }
  EXPECT_EQ(0u, wrong) << "of " << rows.size() << " row starts";
}

}  // namespace
}  // namespace xmtest
