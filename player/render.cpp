// The block renderer: ticks, rows and order positions at the song's tempo, the mixer runs
// between them, and the conversion of the mix to 16-bit samples with the master volume.
#include "player/render.h"

#include <cstring>

#include "player/mixer.h"
#include "player/row.h"
#include "player/tick_effects.h"

namespace {

constexpr uint32_t MIX_UNIT = 16320;  // 255 x 64: one output step of the mix
constexpr uint32_t MIX_HALF_UNIT = 8160;
constexpr uint32_t SAMPLE_MAX = 32767;
constexpr uint32_t PLAYTIME_NUMERATOR = 20;
constexpr uint32_t PLAYTIME_DENOMINATOR = 960;

// The default advance after a row's processing, unless the row set nextRow itself. After
// the last row of the last order position the song goes on at its restart position (0 when
// that lies beyond the order list); whether it ends there is decided at the next row start.
void AdvanceRow(Song& song) {
  if (song.nextRow != -1) return;
  const Pattern& pattern = song.patternTable[song.orderTable[song.order]];
  if (song.row + 1 < pattern.rows) {
    song.nextRow = static_cast<int32_t>(song.row + 1);
    return;
  }
  uint32_t next = song.order + 1;
  if (next >= song.songLength)
    next = song.restartPosition < song.songLength ? song.restartPosition : 0;
  song.nextOrder = static_cast<int32_t>(next);
  song.nextRow = 0;
}

// Whether the row start about to take order position `next` goes round: it leaves the last
// order position, or comes back to one played since the song started or last went round.
// The first row start, which has played nothing yet, never does.
bool GoesRound(const Player& player, int32_t next) {
  const Song& song = player.song;
  if (next < 0 || !player.playedOrders[song.order & 0xFF]) return false;
  return song.order + 1 >= song.songLength || player.playedOrders[next & 0xFF];
}

// The end of a song played without looping: `frame` frames of this block hold music.
void SignalSongEnd(Player& player, uint32_t frame) {
  player.songEndSegment = player.renderBlock;
  player.songEndFrames = frame;
  player.songEnded.store(1, std::memory_order_relaxed);
}

}  // namespace

bool StartTick(Player& player, uint32_t frame) {
  Song& song = player.song;
  if (song.tick == 0) {
    // A jump from the controller, taken whole, at row 0 of an order this song has. The song
    // is played anew from there: it does not go round by it.
    const uint32_t jump = player.jumpRequest.exchange(JUMP_NONE, std::memory_order_relaxed);
    if (jump != JUMP_NONE) {
      const uint32_t order = jump >> 16;
      song.nextOrder = order < song.songLength ? static_cast<int32_t>(order) : 0;
      song.nextRow = static_cast<int32_t>(jump & 0xFFFF);
      for (bool& played : player.playedOrders) played = false;
      player.leftCourse = true;
    }
    int32_t nextOrder = song.nextOrder;
    int32_t nextRow = song.nextRow;
    if (GoesRound(player, nextOrder)) {
      if (player.noLoop && player.extraPasses == 0) {
        SignalSongEnd(player, frame);
        return false;
      }
      if (player.noLoop) player.extraPasses -= 1;
      for (bool& played : player.playedOrders) played = false;
    }
    if (nextOrder >= 0) song.order = static_cast<uint32_t>(nextOrder);
    if (nextRow >= 0) song.row = static_cast<uint32_t>(nextRow);
    song.nextOrder = -1;
    song.nextRow = -1;
    player.playedOrders[song.order & 0xFF] = true;
    if (player.rowStartHook != nullptr) {
      player.rowStartHook(player.rowStartContext, song.order, song.row, nextOrder >= 0, frame);
    }
    ProcessRow(song);
    AdvanceRow(song);
  } else {
    ProcessTick(song);
  }
  song.tick += 1;
  if (song.tick >= song.speed + song.patternDelay) {
    song.tick = 0;
    song.patternDelay = 0;
  }
  return true;
}

namespace {

// One value: rounding half up on the magnitude (m / 16320, plus 1 when the remainder is
// 8160 or more), saturation at 32767 and the master volume.
//
// Computed without an integer division, so that loops over it vectorize well: magnitudes
// from 534,749,280 up all give 32767, so m is first limited to that; then
// (m + 8160) / 16320 = ((m + 8160) >> 6) / 255, whose dividend is below 2^24 and so exact
// in single precision, and the product with the single-precision 1/255 truncates to exactly
// that quotient for every m from 0 to 2^31 (checked exhaustively; the boundaries are pinned
// by ConvertMix.EveryRoundingBoundary).
inline uint32_t Magnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}
constexpr uint32_t MIX_SATURATED = SAMPLE_MAX * MIX_UNIT - MIX_HALF_UNIT;  // gives 32767
inline uint32_t Level(uint32_t m, uint32_t masterVolume) {
  uint32_t limited = m < MIX_SATURATED ? m : MIX_SATURATED;
  float scaled = static_cast<float>(static_cast<int32_t>((limited + MIX_HALF_UNIT) >> 6));
  uint32_t q = static_cast<uint32_t>(static_cast<int32_t>(scaled * (1.0f / 255.0f)));
  return (q * masterVolume) >> 15;
}
inline int16_t Signed(int32_t v, uint32_t q) {
  return static_cast<int16_t>(v < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q));
}

// A whole block. At unity master volume the multiplication changes nothing ((q x 32768)
// >> 15 = q for q up to 32767) and is left out. Compiled for AVX2 as well where the compiler
// can (and AVX-512), chosen at load time by the processor.
template <bool UNITY>
__attribute__((always_inline)) inline void ConvertBlockWith(const int32_t* __restrict mix,
                                                            int16_t* __restrict out,
                                                            uint32_t masterVolume,
                                                            uint32_t& leftSum, uint32_t& rightSum) {
  uint32_t left = 0;
  uint32_t right = 0;
  for (uint32_t i = 0; i < BLOCK_FRAMES; ++i) {
    int32_t vl = mix[2 * i];
    int32_t vr = mix[2 * i + 1];
    uint32_t ql = Level(Magnitude(vl), UNITY ? MASTER_VOLUME_UNITY : masterVolume);
    uint32_t qr = Level(Magnitude(vr), UNITY ? MASTER_VOLUME_UNITY : masterVolume);
    left += ql;
    right += qr;
    out[2 * i] = Signed(vl, ql);
    out[2 * i + 1] = Signed(vr, qr);
  }
  leftSum += left;
  rightSum += right;
}

// Not under ThreadSanitizer: the clones' resolver runs while the program is relocated,
// before the sanitizer's runtime is up, and its instrumented entry crashes there. Not on
// Windows, whose executables have no ifunc, which the clones need.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(_WIN32)
#define CONVERT_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define CONVERT_CLONES
#endif

CONVERT_CLONES void ConvertBlock(const int32_t* mix, int16_t* out, uint32_t masterVolume,
                                 uint32_t& leftSum, uint32_t& rightSum) {
  if (masterVolume == MASTER_VOLUME_UNITY) {
    ConvertBlockWith<true>(mix, out, masterVolume, leftSum, rightSum);
  } else {
    ConvertBlockWith<false>(mix, out, masterVolume, leftSum, rightSum);
  }
}

}  // namespace

void ConvertMix(const int32_t* mix, int16_t* out, uint32_t values, uint32_t masterVolume,
                uint32_t& leftSum, uint32_t& rightSum) {
  if (values == BLOCK_FRAMES * 2) {
    ConvertBlock(mix, out, masterVolume, leftSum, rightSum);
    return;
  }
  for (uint32_t i = 0; i < values; ++i) {
    uint32_t q = Level(Magnitude(mix[i]), masterVolume);
    (i & 1 ? rightSum : leftSum) += q;
    out[i] = Signed(mix[i], q);
  }
}

uint32_t MixBlock(Player& player) {
  Song& song = player.song;
  std::memset(player.mixBuffer, 0, sizeof player.mixBuffer);
  uint32_t ms = 0;
  uint32_t f = BLOCK_FRAMES;
  uint32_t s = song.samplesLeftInTick;
  while (f > 0) {
    if (s == 0) {
      // At the song's end the rest of the block stays silent (the mix was cleared).
      if (!StartTick(player, BLOCK_FRAMES - f)) break;
      s = song.samplesPerTick;
    }
    uint32_t n = s < f ? s : f;
    MixVoices(song, player.mixBuffer + 2 * (BLOCK_FRAMES - f), n);
    ms += (n * PLAYTIME_NUMERATOR) / PLAYTIME_DENOMINATOR;
    s -= n;
    f -= n;
  }
  song.samplesLeftInTick = s;
  ++player.mixedBlocks;
  return ms;
}

void WriteBlock(Player& player) {
  const Song& song = player.song;
  BlockRecord& record = player.blockRing[player.renderBlock];
  // A paused block holds the position where the song stands still.
  record.rowOrder.store(song.order * 65536u + song.row, std::memory_order_relaxed);

  uint32_t leftSum = 0;
  uint32_t rightSum = 0;
  void* region = nullptr;
  uint32_t regionBytes = 0;
  int32_t locked = player.buffer->Lock(player.renderBlock * SOUND_SEGMENT_BYTES,
                                       SOUND_SEGMENT_BYTES, &region, &regionBytes);
  if (locked < 0) {
    // The block's audio is dropped; a lost buffer is given its memory back for the next.
    if (locked == SOUND_ERR_BUFFERLOST) player.buffer->Restore();
  } else {
    uint32_t values = regionBytes / 2;
    if (values > BLOCK_FRAMES * 2) values = BLOCK_FRAMES * 2;
    ConvertMix(player.mixBuffer, static_cast<int16_t*>(region), values,
               player.masterVolume.load(std::memory_order_relaxed), leftSum, rightSum);
    player.buffer->Unlock(region, regionBytes);
  }
  record.levels.store((leftSum / BLOCK_FRAMES) * 65536u + rightSum / BLOCK_FRAMES,
                      std::memory_order_relaxed);
  player.renderBlock = (player.renderBlock + 1) % RING_BLOCKS;
}

void RenderBlock(Player& player) {
  // After the end of a song played once, as while paused, the sequencer stands still and
  // the block is silence.
  if (!player.paused.load(std::memory_order_relaxed) &&
      !player.songEnded.load(std::memory_order_relaxed)) {
    const uint32_t ms = MixBlock(player);
    player.playTime.store(player.playTime.load(std::memory_order_relaxed) + ms,
                          std::memory_order_relaxed);
  } else {
    std::memset(player.mixBuffer, 0, sizeof player.mixBuffer);
  }
  WriteBlock(player);
}
