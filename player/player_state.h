// The player's state: the loaded song, its heap, the song source, the held sound buffer,
// the block ring and the words the controlling thread and the render thread share.
//
// Threads: one thread renders (RenderBlock); another may control playback. They share only
// the atomic words below: the renderer writes blockRing, playingBlock and playTime and the
// song-ended signal; the controller writes paused, masterVolume and stopRequest, and hands
// jumps and seeks over in jumpRequest and seekRequest, which the renderer takes. Everything else
// belongs to whoever holds the player: the loader before rendering, the renderer afterwards.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/arena.h"
#include "platform/sound_buffer.h"
#include "player/song.h"
#include "player/sources.h"

constexpr uint32_t BLOCK_FRAMES = 1024;
constexpr uint32_t RING_BLOCKS = 16;
constexpr uint32_t SONG_TITLE_BYTES = 24;
constexpr uint32_t JUMP_NONE = 0xFFFFFFFFu;
constexpr uint32_t LOAD_REASON_BYTES = 4352;  // a file name of up to 4096 bytes and the reason

constexpr uint32_t MASTER_VOLUME_UNITY = 32768;
constexpr uint32_t VOLUME_STEPS = 26;
// Master volume multipliers, 2 dB apart; index 25 is unity, index 0 is 1 (silence).
extern const uint16_t volumeTable[VOLUME_STEPS];

// What one segment of the ring holds.
struct BlockRecord {
  // Mean absolute left sample (high 16 bits) and right sample (low 16 bits).
  std::atomic<uint32_t> levels;
  // order (high 16 bits) and row (low 16 bits) when the block's last frame was mixed.
  std::atomic<uint32_t> rowOrder;
};

// Why the last load failed, for tools; the loader's result stays 0 or -1.
enum LoadFailure : uint8_t {
  LOAD_FAILURE_NONE,
  LOAD_FAILURE_NO_PATTERNS,         // stored pattern count 0
  LOAD_FAILURE_SONG_LENGTH,         // song length 0 or above 256
  LOAD_FAILURE_CHANNEL_COUNT,       // channel count (low byte) 0 or above 64
  LOAD_FAILURE_PATTERN_ROWS,        // a pattern with data has 0 or more than 256 rows
  LOAD_FAILURE_SAMPLE_COUNT,        // an instrument has more than 16 samples
  LOAD_FAILURE_SAMPLE_HEADER_SIZE,  // an instrument's sample header size is above 40
  LOAD_FAILURE_SAMPLE_LENGTH,       // a sample of 4,194,304 frames or more
  LOAD_FAILURE_OUT_OF_MEMORY,       // the song heap refused an allocation
  LOAD_FAILURE_NO_HEAP,             // no song heap exists
};

// A readable text for a load failure.
const char* LoadFailureText(LoadFailure failure);

struct Player {
  Song song;
  char title[SONG_TITLE_BYTES];  // zero-terminated, up to 20 characters

  // Loading.
  SongSource songSource;
  SongSourceState source;
  Arena playerHeap;  // holds everything the loaded song owns
  LoadFailure loadFailure;
  // Bytes of the data the song declares that its source did not hold (0 for a whole file).
  uint32_t missingBytes;
  // Why the last load failed, in words, naming the file for a file source; "" after success.
  char loadReason[LOAD_REASON_BYTES];

  // Output.
  SoundBuffer* buffer;  // lent by the caller, never released here
  BlockRecord blockRing[RING_BLOCKS];
  uint32_t renderBlock;                // 0..15: segment the next block goes to
  std::atomic<uint32_t> playingBlock;  // 0..15: segment the play cursor is in
  std::atomic<uint32_t> playTime;      // milliseconds of music mixed

  // The mix buffer of one block, left and right 32-bit sums per frame. It is only used
  // while rendering, so the file source's read window, used only while loading, lives in
  // the same storage (see ReadWindow).
  alignas(16) int32_t mixBuffer[BLOCK_FRAMES * 2];

  std::atomic<uint32_t> stopRequest;  // nonzero asks the renderer to end
  // A jump asked for by the controller: order position (high 16 bits) and row (low 16 bits)
  // in one word, or JUMP_NONE. The renderer takes it whole with an exchange at a row start
  // and bounds it by the song it has loaded.
  std::atomic<uint32_t> jumpRequest;
  // A seek asked for by the controller: the time in milliseconds plus 1, or 0 for none. Only
  // the live render thread takes it (see SeekSong).
  std::atomic<uint32_t> seekRequest;
  // The song's course since it was loaded, the renderer's alone: the blocks mixed (each
  // 1024 frames of the song, paused blocks not counted) and whether a jump left the course
  // of the song played from its start.
  uint64_t mixedBlocks;
  bool leftCourse;
  std::atomic<uint8_t> paused;         // nonzero streams silence
  uint8_t noLoop;                      // stop at the end of the order list
  std::atomic<uint32_t> masterVolume;  // 32768 = unity; 0 = never set

  // The end of a song played without looping. A song goes round when a row start takes
  // an order position (by the default advance, a pattern break or a position jump, not by
  // JumpToOrder) while leaving the last order position, or takes one already played since
  // the song started or last went round. Played once, it ends there: RenderBlock mixes
  // nothing more, writes the block with silence after the song's last frame, raises
  // songEnded and records the segment and the frames of the block that hold music. Silence
  // follows in every later block. The renderer's alone, apart from songEnded.
  bool playedOrders[256];
  uint32_t extraPasses;  // the song goes round this many times before it ends (for tools)
  std::atomic<uint8_t> songEnded;
  uint32_t songEndSegment;
  uint32_t songEndFrames;

  // What GetSongState tells (a SONG_STATE_ of song_constants.h, PLAYING standing for playing or
  // paused): written by PlaySong and StopSong, and by the render thread once a song played
  // without looping has been heard to its end and released.
  std::atomic<uint32_t> songState;

  // Optional observer of row starts, for tools: called on the rendering thread right after
  // a row's order and row were taken over, with the frame of the block it starts at and
  // whether the order position was taken from nextOrder (a new or repeated order position,
  // as opposed to the next row of the same one).
  void (*rowStartHook)(void* context, uint32_t order, uint32_t row, bool orderTaken,
                       uint32_t frame);
  void* rowStartContext;
};

static_assert(sizeof(Player::mixBuffer) >= SOURCE_WINDOW_BYTES,
              "the read window lives in the mix buffer");

inline uint8_t* ReadWindow(Player& player) { return reinterpret_cast<uint8_t*>(player.mixBuffer); }

// The loader's allocation: n zero-filled bytes from player.playerHeap, or nullptr when the
// heap does not exist or has no memory left. Only the loading thread allocates.
void* PlayerAllocate(Player& player, size_t bytes);
