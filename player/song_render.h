// The offline render's state and its block producer, for the C++ code that looks inside a
// render (tools, tests, benchmarks). The C interface is execmusic/song_render.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "execmusic/song_render.h"
#include "platform/effects/effects_chain.h"
#include "platform/manual_sound_buffer.h"
#include "player/player_state.h"
#include "player/song_load.h"

struct SongRender {
  Player player{};                      // value-initialized: every field starts at zero
  ManualSoundBuffer ring;               // RenderBlock writes each block here
  std::unique_ptr<EffectsChain> chain;  // SONG_RENDER_EFFECTS: the program's chain
  // The last rendered block as the caller gets it (in the ring, or through the chain in
  // `chained`), and how much of it was handed out.
  const int16_t* block = nullptr;
  int16_t chained[BLOCK_FRAMES * 2];
  uint32_t blockFrames = 0;
  uint32_t blockRead = 0;
  bool ended = false;   // a song rendered without looping has reached its end
  uint32_t levels = 0;  // of the last block

  // The song's bytes, to load it anew for a seek back, and what the open chose.
  SongImage image;
  uint32_t flags = 0;
  uint64_t position = 0;  // frames of the song's course handed out, from the start or a seek
  bool jumped = false;    // a jump has left the song's plain course since then
  uint32_t loops = 0;     // SetSongRenderLoops: extra passes, or SONG_RENDER_LOOP_FOREVER
  // What GetSongRenderInfo gives. Its durationMs is found only when first asked for
  // (by GetSongRenderInfo), since finding it runs the song's sequencer once more.
  mutable SongInfo info{};
  mutable bool durationKnown = false;

  // Output at another rate than 48000: the resampler and what it gave not yet handed out.
  uint32_t rate = SOUND_SAMPLE_RATE;
  struct Resampler;
  std::unique_ptr<Resampler, void (*)(Resampler*)> resampler{nullptr, nullptr};

  SongRender() = default;
  SongRender(const SongRender&) = delete;
  SongRender& operator=(const SongRender&) = delete;
  ~SongRender();
};

// OpenSongRender with a limit on the song heap (0: none), for tests of loads that run out of
// memory.
SongRender* OpenSongRenderLimited(const void* song, uintptr_t size, uint32_t flags,
                                  size_t heapLimit, char* error, uint32_t errorSize);

// Renders the next block into render.block (through the chain when there is one) and returns
// its frames: BLOCK_FRAMES, or fewer at the end of a song rendered without looping (0 once it
// has ended). The player's row-start hook, volume and noLoop may be changed between blocks.
uint32_t RenderSongBlock(SongRender& render);
