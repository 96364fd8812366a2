// The ring hand-over of the pull-callback sound buffer between a writer thread that
// refills the segments behind the play cursor (as the render thread does) and an audio
// thread that renders blocks (as a device callback does), with a controlling thread
// stopping, starting, rewinding and re-configuring the buffer meanwhile.
#include "platform/stream_sound_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Frame n of an endless signal: both channels carry n, so a stale or torn frame shows.
uint32_t Signal(uint32_t n) {
  uint16_t lr[2] = {static_cast<uint16_t>(n), static_cast<uint16_t>(n ^ 0x5555)};
  uint32_t v;
  std::memcpy(&v, lr, 4);
  return v;
}

void WriteSegment(StreamSoundBuffer& buffer, uint32_t segment, uint32_t firstFrame) {
  void* region;
  uint32_t bytes;
  ASSERT_EQ(buffer.Lock(segment * 4096, 4096, &region, &bytes), SOUND_OK);
  for (uint32_t i = 0; i < 1024; ++i) {
    uint32_t v = Signal(firstFrame + i);
    std::memcpy(static_cast<uint8_t*>(region) + 4 * i, &v, 4);
  }
  ASSERT_EQ(buffer.Unlock(region, bytes), SOUND_OK);
}

// The writer keeps the ring full the way the render thread does; the audio thread renders
// 1024-frame blocks, but only once the writer has put them in place (and kept up), so the
// test never depends on timing. Every rendered frame must be the signal's next frame.
TEST(StreamSoundBufferThreads, EveryRefilledSegmentReachesTheCallbackWhole) {
  auto buffer = std::make_unique<StreamSoundBuffer>();
  for (uint32_t s = 0; s < 16; ++s) WriteSegment(*buffer, s, s * 1024);
  constexpr uint32_t BLOCKS = 2000;
  std::atomic<uint32_t> written{16};  // blocks of the signal in the ring so far
  std::atomic<bool> done{false};
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);

  std::thread writer([&] {
    uint32_t renderBlock = 0;
    while (!done.load(std::memory_order_acquire)) {
      uint32_t cursor;
      buffer->GetCurrentPosition(&cursor);
      uint32_t c = (cursor / 4096) & 15;
      while (renderBlock != c) {
        WriteSegment(*buffer, renderBlock, written.load(std::memory_order_relaxed) * 1024);
        renderBlock = (renderBlock + 1) & 15;
        written.fetch_add(1, std::memory_order_release);
      }
      std::this_thread::yield();
    }
  });

  uint32_t mismatches = 0;
  std::thread audio([&] {
    std::vector<int16_t> out(2048);
    for (uint32_t block = 0; block < BLOCKS; ++block) {
      // The block must be in place, and the cursor must not run a whole ring ahead of the
      // writer, or the writer could not tell a full ring from an empty one (as the render
      // thread cannot): stay at most 8 segments ahead of its refills.
      while (written.load(std::memory_order_acquire) < block + 9) std::this_thread::yield();
      buffer->Render(out.data(), 1024);
      for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t v;
        std::memcpy(&v, &out[2 * i], 4);
        if (v != Signal(block * 1024 + i)) ++mismatches;
      }
    }
    done.store(true, std::memory_order_release);
  });
  audio.join();
  writer.join();
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(buffer->FramesPlayed(), uint64_t{BLOCKS} * 1024);
}

// While the audio thread renders without pause, a controlling thread stops and starts the
// buffer, rewinds it, changes the effects' parameters while it plays and replaces the chain
// while it is stopped. Afterwards, stopped, the buffer renders silence from where it stands.
TEST(StreamSoundBufferThreads, ControlCallsWhileTheCallbackRuns) {
  auto buffer = std::make_unique<StreamSoundBuffer>();
  for (uint32_t s = 0; s < 16; ++s) WriteSegment(*buffer, s, s * 1024 + 1);  // no silent frame
  std::atomic<bool> done{false};
  std::atomic<uint32_t> loudBlocks{0};
  std::thread audio([&] {
    std::vector<int16_t> out(2048);
    while (!done.load(std::memory_order_acquire)) {
      buffer->Render(out.data(), 1024);
      for (int16_t s : out)
        if (s != 0) {
          loudBlocks.fetch_add(1, std::memory_order_relaxed);
          break;
        }
    }
  });

  const SoundEffectDesc chain[2] = {{32, 0, SOUND_FX_CLASS_REVERB, 0, 0},
                                    {32, 0, SOUND_FX_CLASS_COMPRESSOR, 0, 0}};
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(buffer->Stop(), SOUND_OK);
    ASSERT_EQ(buffer->SetFX(round % 3, chain, nullptr), SOUND_OK);
    if (round % 5 == 0) {
      ASSERT_EQ(buffer->SetCurrentPosition((round * 4100u) & 0xFFFC), SOUND_OK);
    }
    ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
    void* object;
    if (buffer->GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR, &object) ==
        SOUND_OK) {
      CompressorParams c;
      c.fGain = static_cast<float>(round % 12);
      ASSERT_EQ(static_cast<SoundCompressorFx*>(object)->SetAllParameters(&c), SOUND_OK);
    }
    if (round % 7 == 0) {
      ASSERT_EQ(buffer->SetCurrentPosition(0), SOUND_OK);
    }
    std::this_thread::yield();
  }
  // The buffer plays after the last round: let the audio thread render at least one block of
  // it, however late the scheduler runs that thread on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (loudBlocks.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(buffer->Stop(), SOUND_OK);
  // A callback in flight may finish its block, but its advance loses to the Stop: the
  // cursor stands still from here on.
  uint32_t before, after;
  buffer->GetCurrentPosition(&before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  buffer->GetCurrentPosition(&after);
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(before, after);
  EXPECT_EQ(before % 4, 0u);
  EXPECT_GT(loudBlocks.load(), 0u);
  EXPECT_EQ(buffer->FramesPlayed() % 1024, 0u);
  std::vector<int16_t> out(2048, 1);
  buffer->Render(out.data(), 1024);
  EXPECT_EQ(out, std::vector<int16_t>(2048, 0));
}

}  // namespace
