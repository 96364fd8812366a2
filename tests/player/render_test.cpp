// The block renderer: the sequencer's advance, the end of a song played once, playTime, pause, the
// 16-bit conversion and the ring records, driven block by block with the hand-moved buffer.
#include "player/render.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/manual_sound_buffer.h"
#include "tests/player/load_helpers.h"

namespace xmtest {
namespace {

// One row start as the hook reports it: the order and row begun and the hook's orderTaken flag.
// frame is the offset inside the block being rendered, and block is the count of blocks rendered
// before it.
struct RowStart {
  uint32_t order, row, frame, block;
  bool orderTaken;
};

// A loaded song wired to a hand-moved buffer, recording every row start.
struct Rendering {
  LoadedSong loaded;
  // Held through a pointer, so the address handed to the player stays fixed for the player's whole
  // life.
  std::unique_ptr<ManualSoundBuffer> buffer = std::make_unique<ManualSoundBuffer>();
  std::vector<RowStart> rows;
  // Counts the RenderBlock calls made through Render, so a RowStart's block is the plain block
  // index and does not wrap with the ring.
  uint32_t blocks = 0;

  // The player keeps this object's address as its hook context, so a Rendering must stay where it
  // was built: a copy or move would leave the hook writing into the old object. noLoop is passed
  // through unchanged; the end test sets it to 1 to stop after the last order.
  explicit Rendering(const XmSong& song, uint8_t noLoop = 0) : loaded(song) {
    EXPECT_EQ(0, loaded.result);
    Player& p = *loaded.player;
    p.buffer = buffer.get();
    p.masterVolume = MASTER_VOLUME_UNITY;
    p.noLoop = noLoop;
    p.rowStartContext = this;
    // The lambda captures nothing, so it converts to a plain function pointer; the Rendering
    // reaches it through the context argument instead.
    p.rowStartHook = [](void* context, uint32_t order, uint32_t row, bool orderTaken,
                        uint32_t frame) {
      Rendering& r = *static_cast<Rendering*>(context);
      r.rows.push_back({order, row, frame, r.blocks, orderTaken});
    };
  }
  Player& player() { return *loaded.player; }
  Song& song() { return loaded.player->song; }
  // Each call renders one block and counts it only afterwards, so rows recorded during a call
  // carry that call's block index.
  void Render(uint32_t count = 1) {
    for (uint32_t i = 0; i < count; ++i) {
      RenderBlock(player());
      ++blocks;
    }
  }
  // A segment is one ring position, holding 2 * BLOCK_FRAMES interleaved left/right 16-bit
  // samples.
  const int16_t* Segment(uint32_t index) {
    return reinterpret_cast<const int16_t*>(buffer->Ring() + index * SOUND_SEGMENT_BYTES);
  }
};

// Silent song of `orders` orders of `rows`-row patterns at speed 1 and 255 BPM: every row is
// one tick of 470 frames.
XmSong FastSong(uint16_t orders, uint16_t rows, uint32_t channels = 1) {
  // With speed 1, each row is a single tick.
  XmSong song;
  song.channelCountField = static_cast<uint16_t>(channels);
  song.tempo = 1;
  song.bpm = 255;
  song.songLength = orders;
  // Clearing first drops any entries the XmSong starts with, so order o plays pattern o and
  // songLength matches the list.
  song.orders.clear();
  for (uint16_t o = 0; o < orders; ++o) {
    song.orders.push_back(static_cast<uint8_t>(o));
    song.patterns.push_back(MakePattern(rows, channels));
  }
  return song;
}

TEST(ConvertMix, RoundsSaturatesAndAppliesTheMasterVolume) {
  struct Case {
    int32_t mix;
    uint32_t masterVolume;
    int16_t out;
  };
  // Each case follows PlainConversion. 8159 is just under half of 16320 and gives 0, while 8160
  // rounds up to 1. 534749280 is 32766.5 * 16320 and reaches 32767. INT32_MIN saturates to -32767,
  // not -32768. 16320 * 1001 at volume 16384 gives 1001 * 16384 >> 15 = 500.
  const Case cases[] = {
      {8159, 32768, 0},
      {8160, 32768, 1},
      {-8160, 32768, -1},
      {-8159, 32768, 0},
      {16320, 32768, 1},
      {24479, 32768, 1},
      {24480, 32768, 2},
      {534749279, 32768, 32766},
      {534749280, 32768, 32767},
      {INT32_MAX, 32768, 32767},
      {INT32_MIN, 32768, -32767},
      {-534749280, 32768, -32767},
      {534749280, 1, 0},
      {-534749280, 1, 0},
      {16320 * 1000, 16384, 500},
      {16320 * 1001, 16384, 500},
      {-16320 * 1001, 26029, -795},
  };
  for (const Case& c : cases) {
    int16_t out[2] = {};
    uint32_t left = 0, right = 0;
    int32_t mix[2] = {c.mix, 0};
    ConvertMix(mix, out, 2, c.masterVolume, left, right);
    EXPECT_EQ(c.out, out[0]) << c.mix << " at " << c.masterVolume;
    // left sums output magnitudes at even positions; with one frame that is |out[0]|, and right
    // sees only the 0.
    EXPECT_EQ(static_cast<uint32_t>(std::abs(c.out)), left);
    EXPECT_EQ(0u, right);
  }
}

TEST(ConvertMix, SumsEvenPositionsLeftAndOddPositionsRight) {
  // The outputs are 3, -5, -7, 11, 0, 13. Left takes the even positions as magnitudes, 3 + 7 + 0,
  // and right the odd ones, 5 + 11 + 13.
  const int32_t mix[6] = {16320 * 3, -16320 * 5, -16320 * 7, 16320 * 11, 0, 16320 * 13};
  int16_t out[6];
  uint32_t left = 0, right = 0;
  ConvertMix(mix, out, 6, MASTER_VOLUME_UNITY, left, right);
  EXPECT_EQ(3u + 7u, left);
  EXPECT_EQ(5u + 11u + 13u, right);
}

// The conversion rule written out plainly: m / 16320 rounded half up, at most 32767, times
// the master volume shifted right by 15, with the sign of the mix value.
int16_t PlainConversion(int32_t v, uint32_t masterVolume) {
  // Negating through uint32 keeps INT32_MIN's magnitude, 2147483648, with no signed overflow.
  uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  uint32_t q = m / 16320;
  if (m % 16320 >= 8160) ++q;
  // Saturation comes before the volume, so at 32768 the largest magnitude is 32767 on either side.
  if (q >= 32768) q = 32767;
  q = (q * masterVolume) >> 15;
  // The sign is applied last, so a magnitude that the volume shifts down to 0 gives 0 for either
  // sign.
  return static_cast<int16_t>(v >= 0 ? static_cast<int32_t>(q) : -static_cast<int32_t>(q));
}

TEST(ConvertMix, EveryRoundingBoundary) {
  std::vector<int32_t> mix;
  // For each quotient k from 0 to 32768, this probes one below, at, and one above the half-way
  // point k * 16320 + 8160, in both signs. The top value, 32768 * 16320 + 8161, still fits in
  // int32 and lands in saturation.
  for (int64_t k = 0; k <= 32768; ++k) {
    for (int64_t d = -1; d <= 1; ++d) {
      int64_t m = k * 16320 + 8160 + d;
      mix.push_back(static_cast<int32_t>(m));
      mix.push_back(static_cast<int32_t>(-m));
    }
  }
  mix.push_back(INT32_MIN);
  mix.push_back(INT32_MAX);
  // Pads to whole blocks, because the conversion below is fed BLOCK_FRAMES * 2 values at a time;
  // the filler is checked against PlainConversion like everything else.
  while (mix.size() % (BLOCK_FRAMES * 2) != 0)
    mix.push_back(static_cast<int32_t>(mix.size()) * 977);
  // At volume 1 every magnitude up to 32767 shifts to 0, and 16423 gives products that the shift
  // by 15 truncates.
  for (uint32_t volume : {32768u, 16423u, 1u}) {
    std::vector<int16_t> out(mix.size());
    uint32_t left = 0, right = 0;
    for (size_t at = 0; at < mix.size(); at += BLOCK_FRAMES * 2) {
      ConvertMix(&mix[at], &out[at], BLOCK_FRAMES * 2, volume, left, right);
    }
    for (size_t i = 0; i < mix.size(); ++i) {
      ASSERT_EQ(PlainConversion(mix[i], volume), out[i]) << mix[i] << " at volume " << volume;
    }
  }
}

TEST(ConvertMix, AWholeBlockConvertsLikeItsFramesOneByOne) {
  std::vector<int32_t> mix(BLOCK_FRAMES * 2);
  uint32_t seed = 12345;
  // Every third sample cycles through these boundary values. The rest come from a linear
  // congruential generator, shifted right by 0 to 7 bits to spread their magnitudes.
  const int32_t edges[] = {8159, 8160, -8160, 534749280, INT32_MIN, INT32_MAX, 0, -1};
  for (size_t i = 0; i < mix.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    mix[i] = i % 3 == 0 ? edges[(i / 3) % 8] : static_cast<int32_t>(seed) >> (seed % 8);
  }
  for (uint32_t volume : {32768u, 26029u, 1u}) {
    std::vector<int16_t> whole(mix.size()), single(mix.size());
    uint32_t left = 0, right = 0, singleLeft = 0, singleRight = 0;
    ConvertMix(mix.data(), whole.data(), BLOCK_FRAMES * 2, volume, left, right);
    // Frame-by-frame calls into separate totals must match the single whole-block call in both the
    // samples and the left/right sums.
    for (uint32_t i = 0; i < BLOCK_FRAMES * 2; i += 2) {
      ConvertMix(&mix[i], &single[i], 2, volume, singleLeft, singleRight);
    }
    EXPECT_EQ(single, whole);
    EXPECT_EQ(singleLeft, left);
    EXPECT_EQ(singleRight, right);
  }
}

TEST(RenderBlock, RowsAndOrdersAdvanceAtTheSongsTempo) {
  // Two orders of four 470-frame rows, rendered as two 1024-frame blocks (2048 frames).
  Rendering r(FastSong(2, 4));
  r.Render(2);
  // Rows start every 470 frames: order 0 rows 0..3, then order 1 row 0.
  const uint32_t frames[] = {0, 470, 940, 1410 - 1024, 1880 - 1024};
  ASSERT_EQ(5u, r.rows.size());
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(i < 4 ? 0u : 1u, r.rows[i].order);
    EXPECT_EQ(i < 4 ? i : 0u, r.rows[i].row);
    EXPECT_EQ(frames[i], r.rows[i].frame);
    // Rows at frames 0, 470 and 940 fall in block 0. Rows at 1410 and 1880 fall in block 1, at
    // offsets 386 and 856.
    EXPECT_EQ(i < 3 ? 0u : 1u, r.rows[i].block);
  }
  // Each ring record holds the last row begun in its block, with the order in the upper 16 bits
  // and the row in the lower. Block 0 ends in order 0 row 2, and block 1 in order 1 row 0.
  EXPECT_EQ(0x00000002u, r.player().blockRing[0].rowOrder.load());
  EXPECT_EQ(0x00010000u, r.player().blockRing[1].rowOrder.load());
  EXPECT_EQ(2u, r.player().renderBlock);
  // The tick begun at 1880 runs to 2350; 2048 frames have been rendered, leaving 302.
  EXPECT_EQ(1880u + 470u - 2048u, r.song().samplesLeftInTick);
}

TEST(RenderBlock, TheLastRowOfTheOrderListRestartsOrEndsTheSongAfterItsLastTick) {
  struct Case {
    uint16_t songLength, restart;
    uint8_t noLoop;
    int32_t nextOrder;  // the order after row 63 of the last one; -1 = the end is signalled
  };
  // The cases are: one order looping to 0; two orders restarting at 1; restart 2, past the two
  // orders, which falls back to 0; and with noLoop, the song ends after the last order instead.
  const Case cases[] = {{1, 0, 0, 0}, {2, 1, 0, 1}, {2, 2, 0, 0}, {1, 0, 1, -1}, {2, 1, 1, -1}};
  for (const Case& c : cases) {
    XmSong song = FastSong(c.songLength, 64);
    song.restartPosition = c.restart;
    Rendering r(song, c.noLoop);
    // Row 63 of the last order starts at frame (64 * songLength - 1) * 470 and ends 470
    // frames later, where the next row would start.
    const uint32_t end = 64u * c.songLength * 470u;
    // For one order, end is 30080 and lastBlock is 29, with the end 384 frames into it. Rendering
    // lastBlock + 1 blocks includes the block that holds the end.
    const uint32_t lastBlock = end / BLOCK_FRAMES;
    r.Render(lastBlock + 1);
    if (c.nextOrder < 0) {
      ASSERT_FALSE(r.rows.empty());
      EXPECT_EQ(c.songLength - 1u, r.rows.back().order);
      EXPECT_EQ(63u, r.rows.back().row);
      EXPECT_EQ(1, r.player().songEnded.load());
      EXPECT_EQ(0u, r.player().stopRequest.load());  // stopping is the caller's
      // songEndFrames is the end's offset inside its block, and songEndSegment is that block's
      // ring position (29 % 16 = 13 for one order).
      EXPECT_EQ(end % BLOCK_FRAMES, r.player().songEndFrames);
      EXPECT_EQ(lastBlock % RING_BLOCKS, r.player().songEndSegment);
      EXPECT_EQ((lastBlock + 1) % RING_BLOCKS, r.player().renderBlock);  // the block was written
      // Nothing moves any more, and every block from the end on is silence.
      const size_t rows = r.rows.size();
      const uint32_t time = r.player().playTime.load();
      // One more render after the end must neither start a row nor count play time.
      r.Render(1);
      EXPECT_EQ(rows, r.rows.size());
      EXPECT_EQ(time, r.player().playTime.load());
      // Samples are interleaved, so frame 384 starts at index 768. Everything from there to the
      // segment's end must be zero, as must the whole next segment.
      for (uint32_t i = 2 * (end % BLOCK_FRAMES); i < 2 * BLOCK_FRAMES; ++i) {
        ASSERT_EQ(0, r.Segment(lastBlock % RING_BLOCKS)[i]) << i;
      }
      for (uint32_t i = 0; i < 2 * BLOCK_FRAMES; ++i) {
        ASSERT_EQ(0, r.Segment((lastBlock + 1) % RING_BLOCKS)[i]) << i;
      }
    } else {
      EXPECT_EQ(0, r.player().songEnded.load());
      ASSERT_GE(r.rows.size(), 64u * c.songLength + 1);
      const RowStart& next = r.rows[64u * c.songLength];
      EXPECT_EQ(static_cast<uint32_t>(c.nextOrder), next.order);
      EXPECT_EQ(0u, next.row);
      // The first row after the last order begins exactly at end, measured as block * BLOCK_FRAMES
      // plus the offset.
      EXPECT_EQ(end, next.block * BLOCK_FRAMES + next.frame);
    }
  }
}

TEST(RenderBlock, PlayTimeCountsEachRunOfFramesRoundedDown) {
  XmSong song = FastSong(1, 64);
  song.bpm = 170;  // 705 frames per tick
  Rendering r(song);
  r.Render(1);
  // Block 0 holds the whole first tick (705 frames) and 319 frames of the second. Each run adds
  // its frames / 48 rounded down, so the total is 14 + 6 = 20, not 1024 / 48 = 21.
  EXPECT_EQ(705u / 48 + 319u / 48, r.player().playTime.load());  // 14 + 6
  r.Render(1);
  // Block 1 finishes the second tick with 386 frames and renders 638 of the third, adding 8 + 13.
  // That leaves 67 frames of the third tick.
  EXPECT_EQ(20u + 386u / 48 + 638u / 48, r.player().playTime.load());  // + 8 + 13
  EXPECT_EQ(705u - 638u, r.song().samplesLeftInTick);
}

TEST(RenderBlock, APausedBlockIsSilentAndMovesNothing) {
  XmSong song = SmallSong(2, 2, 8);
  Rendering r(song);
  r.Render(3);
  std::vector<uint8_t> before(r.buffer->Ring(), r.buffer->Ring() + SOUND_BUFFER_BYTES);
  uint32_t rowOrder = r.player().blockRing[3].rowOrder.load();
  uint32_t tick = r.song().tick, row = r.song().row, order = r.song().order;
  uint32_t left = r.song().samplesLeftInTick, time = r.player().playTime.load();
  // A stray value here shows that the paused block still rewrites its levels, with 0.
  r.player().blockRing[3].levels = 0x12345678;
  r.player().paused = 1;
  r.Render(1);
  // After three blocks, the fourth writes ring segment 3, and a paused block writes silence.
  for (uint32_t i = 0; i < BLOCK_FRAMES * 2; ++i) ASSERT_EQ(0, r.Segment(3)[i]);
  EXPECT_EQ(0u, r.player().blockRing[3].levels.load());
  EXPECT_EQ(rowOrder, r.player().blockRing[3].rowOrder.load());
  EXPECT_EQ(tick, r.song().tick);
  EXPECT_EQ(row, r.song().row);
  EXPECT_EQ(order, r.song().order);
  EXPECT_EQ(left, r.song().samplesLeftInTick);
  EXPECT_EQ(time, r.player().playTime.load());
  EXPECT_EQ(4u, r.player().renderBlock);
  // The three segments written before the pause stay byte-for-byte unchanged.
  EXPECT_EQ(0, std::memcmp(before.data(), r.buffer->Ring(), 3 * SOUND_SEGMENT_BYTES));
}

TEST(RenderBlock, LevelsAreTheMeanMagnitudesOfTheWrittenBlock) {
  Rendering r(SmallSong(2, 2, 8));
  r.Render(6);
  bool heard = false;
  for (uint32_t b = 0; b < 6; ++b) {
    uint32_t left = 0, right = 0;
    for (uint32_t i = 0; i < BLOCK_FRAMES; ++i) {
      left += static_cast<uint32_t>(std::abs(r.Segment(b)[2 * i]));
      right += static_cast<uint32_t>(std::abs(r.Segment(b)[2 * i + 1]));
    }
    // heard rules out a silent song, where every level would match trivially at 0.
    heard = heard || left > 0;
    // Levels pack the left mean magnitude (the sum over 1024 frames, divided by 1024) in the upper
    // 16 bits and the right in the lower.
    EXPECT_EQ((left / 1024) * 65536 + right / 1024, r.player().blockRing[b].levels.load()) << b;
  }
  EXPECT_TRUE(heard);
}

TEST(RenderBlock, MasterVolumeOneSilencesEverySample) {
  Rendering r(SmallSong(2, 2, 8));
  // With volumeTable[0] as the master volume, every converted sample must come out 0.
  r.player().masterVolume = volumeTable[0];
  r.Render(6);
  for (uint32_t i = 0; i < 6 * BLOCK_FRAMES * 2; ++i) {
    ASSERT_EQ(0, reinterpret_cast<const int16_t*>(r.buffer->Ring())[i]);
  }
}

TEST(RenderBlock, AFailedLockDropsTheBlockAndALostBufferIsRestored) {
  for (bool lost : {false, true}) {
    Rendering r(SmallSong(2, 2, 8));
    r.Render(1);
    void* region = nullptr;
    uint32_t bytes = 0;
    // Fills ring segment 1 with 0x55 bytes through the buffer itself, so any write by the next
    // block would show.
    ASSERT_EQ(SOUND_OK, r.buffer->Lock(SOUND_SEGMENT_BYTES, SOUND_SEGMENT_BYTES, &region, &bytes));
    std::memset(region, 0x55, bytes);
    r.buffer->Unlock(region, bytes);
    // Both paths drop the block. The lost buffer is expected to be restored once; the failed lock
    // alone restores nothing.
    if (lost) {
      r.buffer->LoseBuffer();
    } else {
      r.buffer->FailNextLock();
    }
    uint32_t time = r.player().playTime.load();
    r.Render(1);
    // The 0x55 bytes survive, so the dropped block wrote nothing. Yet its levels are cleared, play
    // time advances and renderBlock still moves on to 2.
    for (uint32_t i = 0; i < BLOCK_FRAMES * 2; ++i) ASSERT_EQ(0x5555, r.Segment(1)[i]);
    EXPECT_EQ(0u, r.player().blockRing[1].levels.load());
    EXPECT_GT(r.player().playTime.load(), time);  // the sequencer moved over it
    EXPECT_EQ(2u, r.player().renderBlock);
    EXPECT_EQ(lost ? 1u : 0u, r.buffer->RestoreCount());
    EXPECT_FALSE(r.buffer->Locked());
    r.Render(1);
    // Locking goes on with the block after the dropped one, in both paths.
    EXPECT_EQ(3u, r.buffer->LockCount());
  }
}

TEST(RenderBlock, TheRingWrapsAfterSixteenBlocks) {
  Rendering r(FastSong(1, 64));
  // Sixteen blocks fill ring positions 0 to 15 and renderBlock wraps to 0. The seventeenth block
  // writes position 0 again, and each block unlocks once.
  r.Render(16);
  EXPECT_EQ(0u, r.player().renderBlock);
  r.Render(1);
  EXPECT_EQ(1u, r.player().renderBlock);
  EXPECT_EQ(17u, r.buffer->UnlockCount());
}

TEST(RenderBlock, AJumpRequestTakesEffectAtTheNextRowStart) {
  Rendering r(FastSong(4, 4));
  r.Render(1);  // rows 0, 1, 2 of order 0
  // A request set between blocks is taken at the next row start, frame 1410 (offset 386 in block
  // 1), in place of row 3 of order 0.
  r.song().nextRow = 0;
  r.song().nextOrder = 3;
  r.Render(1);
  ASSERT_GE(r.rows.size(), 5u);
  EXPECT_EQ(3u, r.rows[3].order);
  EXPECT_EQ(0u, r.rows[3].row);
  EXPECT_TRUE(r.rows[3].orderTaken);
  // After the jump, rows advance normally inside order 3 and orderTaken is false again.
  EXPECT_EQ(1u, r.rows[4].row);
  EXPECT_FALSE(r.rows[4].orderTaken);
}

TEST(RenderBlock, ARowThatSetsItsNextRowGetsNoDefaultAdvance) {
  XmSong song = FastSong(3, 8);
  song.patterns[0] = MakePattern(8, 1, {{1, 0, PatternCell{0, 0, 0, 0x0D, 0x05}}});  // D05
  Rendering r(song);
  // Row 1 holds D05, so the row after it is row 5 of order 1, and rows then advance from 5 to 6 as
  // usual.
  r.Render(2);
  ASSERT_GE(r.rows.size(), 4u);
  EXPECT_EQ(1u, r.rows[1].row);
  EXPECT_EQ(1u, r.rows[2].order);
  EXPECT_EQ(5u, r.rows[2].row);
  EXPECT_EQ(6u, r.rows[3].row);
}

TEST(RenderBlock, PatternDelayStretchesTheRow) {
  XmSong song = FastSong(1, 8);
  song.tempo = 6;
  // EE2 on row 0 plays it twice more: 3 * 6 = 18 ticks of 470 frames before row 1, which then
  // lasts its plain 6 ticks.
  song.patterns[0] = MakePattern(8, 1, {{0, 0, PatternCell{0, 0, 0, 0x0E, 0xE2}}});  // EE2
  Rendering r(song);
  // Forty blocks (40960 frames) cover the 11280 frames up to row 2.
  r.Render(40);
  ASSERT_GE(r.rows.size(), 3u);
  uint64_t row1 = static_cast<uint64_t>(r.rows[1].block) * BLOCK_FRAMES + r.rows[1].frame;
  uint64_t row2 = static_cast<uint64_t>(r.rows[2].block) * BLOCK_FRAMES + r.rows[2].frame;
  EXPECT_EQ(18u * 470u, row1);
  EXPECT_EQ(row1 + 6u * 470u, row2);
}

}  // namespace
}  // namespace xmtest
