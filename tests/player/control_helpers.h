// Songs and sound buffers for the tests of the control interface and the render thread.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "execmusic/control.h"
#include "execmusic/song_render.h"
#include "platform/manual_sound_buffer.h"
#include "player/player.h"
#include "tests/player/xm_builder.h"

namespace xmtest {

// Waits up to 10 s for `done`, polling every millisecond; true when it came.
template <typename Condition>
bool WaitFor(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A song as the control interface is given it, and the reason it gives for refusing it
// ("(loaded)" where it loads).
struct SongAndReason {
  const char* what;
  const void* song;
  uintptr_t size;
  uint32_t flags;
  std::string reason;
};

// A song of `orders` orders of `rows`-row patterns, one channel, each pattern starting with
// a looped square tone. At speed 6 and 125 BPM a row lasts 5760 frames; at speed 1 and
// 255 BPM, 470 frames.
inline XmSong ToneSong(uint16_t orders, uint16_t rows, const std::string& name, uint16_t tempo = 6,
                       uint16_t bpm = 125) {
  XmSong song;
  song.name = name;
  song.channelCountField = 1;
  song.tempo = tempo;
  song.bpm = bpm;
  song.songLength = orders;
  song.orders.clear();
  for (uint16_t o = 0; o < orders; ++o) {
    song.orders.push_back(static_cast<uint8_t>(o));
    song.patterns.push_back(MakePattern(rows, 1, {{0, 0, PatternCell{49, 1, 0, 0, 0}}}));
  }
  XmInstrument instrument;
  instrument.samples.push_back(SquareSample(64));
  song.instruments.push_back(instrument);
  return song;
}

// A hand-moved buffer whose cursor goes where a script says, one position per poll of the
// play cursor; once the script is used up, a poll asks the player to stop. It lets a test
// run the render thread's procedure on its own thread, block by block.
class ScriptedSoundBuffer : public ManualSoundBuffer {
 public:
  std::vector<uint32_t> script;
  size_t next = 0;
  uint32_t polls = 0;
  int32_t playResult = SOUND_OK;

  std::vector<uint32_t> states;  // GetSongState at each poll that moved the cursor

  int32_t GetCurrentPosition(uint32_t* playCursor) override {
    ++polls;
    if (next < script.size()) {
      states.push_back(GetSongState());
      MoveCursor(script[next++]);
    } else {
      thePlayer.stopRequest.store(1);
    }
    return ManualSoundBuffer::GetCurrentPosition(playCursor);
  }
  int32_t Play(uint32_t flags) override {
    if (playResult < 0) return playResult;
    return ManualSoundBuffer::Play(flags);
  }
  uint32_t Cursor() {
    uint32_t cursor = 0;
    ManualSoundBuffer::GetCurrentPosition(&cursor);
    return cursor;
  }
};

// A hand-moved buffer whose cursor moves `step` bytes at every poll while it plays, so a
// live render thread always finds new segments to fill, and a stopped buffer stays put.
class SteppingSoundBuffer : public ManualSoundBuffer {
 public:
  explicit SteppingSoundBuffer(uint32_t step) : step_(step) {}
  int32_t GetCurrentPosition(uint32_t* playCursor) override {
    uint32_t cursor = 0;
    ManualSoundBuffer::GetCurrentPosition(&cursor);
    if (step_ != 0 && Playing()) MoveCursor(cursor + step_);
    return ManualSoundBuffer::GetCurrentPosition(playCursor);
  }
  uint32_t Cursor() {
    uint32_t cursor = 0;
    ManualSoundBuffer::GetCurrentPosition(&cursor);
    return cursor;
  }

 private:
  uint32_t step_;
};

using RenderPtr = std::unique_ptr<SongRender, void (*)(SongRender*)>;

// Opens a render of a module held in memory; a refusal fails the test with its reason.
inline RenderPtr OpenRender(const std::vector<uint8_t>& image, uint32_t flags) {
  char error[512] = "";
  RenderPtr render(
      OpenSongRender(image.data(), image.size(), flags | SONG_FROM_MEMORY, error, sizeof error),
      CloseSongRender);
  EXPECT_NE(nullptr, render) << error;
  return render;
}

// The next count frames of a render, fewer at the end of a song played once.
inline std::vector<int16_t> Frames(SongRender* render, uint32_t count) {
  std::vector<int16_t> out(size_t{count} * 2);
  out.resize(size_t{RenderSongFrames(render, out.data(), count)} * 2);
  return out;
}

}  // namespace xmtest
