// The pull-callback sound buffer, driven by hand: what Render reads, the cursor, play/stop
// and position semantics, locking, and the effects chain set on it by class id.
#include "platform/stream_sound_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A distinct stereo frame for every ring frame: left = index, right = -index - 1.
uint32_t FrameValue(uint32_t index) {
  // For index 2050 this gives left 2050 and right -2051; every index below 16384 fits in int16, so
  // each ring frame is unique and FrameAt can read it back from the output.
  int16_t lr[2] = {static_cast<int16_t>(index), static_cast<int16_t>(-1 - int32_t(index))};
  uint32_t v;
  std::memcpy(&v, lr, 4);
  return v;
}

// The ring is 16 segments of 4096 bytes, which is 65536 bytes or 16384 four-byte stereo frames, so
// frame i of segment seg is ring frame seg * 1024 + i.
void FillRing(SoundBuffer& buffer, uint32_t (*value)(uint32_t)) {
  for (uint32_t seg = 0; seg < 16; ++seg) {
    void* region;
    uint32_t bytes;
    ASSERT_EQ(buffer.Lock(seg * 4096, 4096, &region, &bytes), SOUND_OK);
    ASSERT_EQ(bytes, 4096u);
    for (uint32_t i = 0; i < 1024; ++i) {
      uint32_t v = value(seg * 1024 + i);
      std::memcpy(static_cast<uint8_t*>(region) + 4 * i, &v, 4);
    }
    ASSERT_EQ(buffer.Unlock(region, bytes), SOUND_OK);
  }
}

// Frame i is the sample pair at 2i and 2i + 1, copied back into one 32-bit value so it can be
// compared with FrameValue.
uint32_t FrameAt(const std::vector<int16_t>& out, uint32_t i) {
  uint32_t v;
  std::memcpy(&v, &out[2 * i], 4);
  return v;
}

class StreamSoundBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { FillRing(*buffer, FrameValue); }
  uint32_t Cursor() {
    // The seed 12345 is not a valid cursor, so a call that fails to write the cursor would show.
    uint32_t c = 12345;
    EXPECT_EQ(buffer->GetCurrentPosition(&c), SOUND_OK);
    return c;
  }
  std::vector<int16_t> Render(uint32_t frames) {
    // The output is filled with 0x7777, so a stopped buffer that writes zeros can be told apart
    // from one that leaves the output untouched.
    std::vector<int16_t> out(2 * frames, 0x7777);
    buffer->Render(out.data(), frames);
    return out;
  }
  std::unique_ptr<StreamSoundBuffer> buffer = std::make_unique<StreamSoundBuffer>();
};

TEST_F(StreamSoundBufferTest, StoppedBufferRendersSilenceAndKeepsItsCursor) {
  ASSERT_EQ(buffer->SetCurrentPosition(8192), SOUND_OK);
  std::vector<int16_t> out = Render(1024);
  EXPECT_EQ(out, std::vector<int16_t>(2048, 0));
  // The cursor stays at byte 8192 and FramesPlayed stays 0, so rendering while stopped consumes
  // nothing.
  EXPECT_EQ(Cursor(), 8192u);
  EXPECT_EQ(buffer->FramesPlayed(), 0u);
}

TEST_F(StreamSoundBufferTest, PlayingBufferRendersTheRingAtTheCursorAndAdvancesIt) {
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  // Each block of 1024 frames is 4096 bytes, so the cursor is at (block % 16) * 4096 and returns
  // to 0 after block 15.
  for (uint32_t block = 0; block < 20; ++block) {  // more than once round the ring
    EXPECT_EQ(Cursor(), (block % 16) * 4096) << block;
    std::vector<int16_t> out = Render(1024);
    for (uint32_t i = 0; i < 1024; ++i)
      ASSERT_EQ(FrameAt(out, i), FrameValue((block % 16) * 1024 + i)) << block << " " << i;
  }
  EXPECT_EQ(buffer->FramesPlayed(), 20u * 1024);
}

TEST_F(StreamSoundBufferTest, ReadsWrapAtTheEndOfTheRing) {
  // Byte 65136 is frame 16284, so 300 frames read 100 to the end and 200 from the start, leaving
  // the cursor at byte 800.
  ASSERT_EQ(buffer->SetCurrentPosition(65536 - 400), SOUND_OK);  // 100 frames before the end
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  std::vector<int16_t> out = Render(300);
  for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(FrameAt(out, i), FrameValue((16284 + i) % 16384));
  EXPECT_EQ(Cursor(), 200u * 4);
}

TEST_F(StreamSoundBufferTest, StopKeepsTheCursorAndPlayGoesOnFromIt) {
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  // 1500 frames move the cursor to byte 6000, which the checks below expect after Stop.
  Render(1500);
  ASSERT_EQ(buffer->Stop(), SOUND_OK);
  EXPECT_FALSE(buffer->IsPlaying());
  EXPECT_EQ(Cursor(), 1500u * 4);
  EXPECT_EQ(Render(64), std::vector<int16_t>(128, 0));
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  std::vector<int16_t> out = Render(10);
  EXPECT_EQ(FrameAt(out, 0), FrameValue(1500));
  // Rewinding while playing.
  ASSERT_EQ(buffer->SetCurrentPosition(0), SOUND_OK);
  EXPECT_TRUE(buffer->IsPlaying());
  out = Render(10);
  EXPECT_EQ(FrameAt(out, 0), FrameValue(0));
  // 65536 is one past the last byte, so it is not a valid position.
  EXPECT_LT(buffer->SetCurrentPosition(65536), 0);
  EXPECT_LT(buffer->Play(0), 0);  // only looping play is offered
}

TEST_F(StreamSoundBufferTest, LockHandsOutTheCurrentContentsAndUnlockStoresThem) {
  void* region;
  uint32_t bytes;
  // Byte 8200 / 4 is frame 2050, and 12 bytes cover three frames; the region already holds what
  // FillRing wrote there.
  ASSERT_EQ(buffer->Lock(4096 * 2 + 8, 12, &region, &bytes), SOUND_OK);  // frames 2050..2052
  ASSERT_EQ(bytes, 12u);
  uint32_t v;
  std::memcpy(&v, region, 4);
  EXPECT_EQ(v, FrameValue(2050));
  const uint32_t marker = 0xA5A5A5A5u;
  std::memcpy(static_cast<uint8_t*>(region) + 4, &marker, 4);
  ASSERT_EQ(buffer->Unlock(region, bytes), SOUND_OK);
  ASSERT_EQ(buffer->SetCurrentPosition(4096 * 2), SOUND_OK);
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  // Playback starts at byte 8192, which is frame 2048, so out[3] is frame 2051, the one
  // overwritten with the marker.
  std::vector<int16_t> out = Render(5);
  EXPECT_EQ(FrameAt(out, 1), FrameValue(2049));
  EXPECT_EQ(FrameAt(out, 2), FrameValue(2050));
  EXPECT_EQ(FrameAt(out, 3), marker);
  EXPECT_EQ(FrameAt(out, 4), FrameValue(2052));

  // Unlike a lock that runs past the end, which is refused elsewhere, this lock is cut at the ring
  // end and returns 100 bytes.
  ASSERT_EQ(buffer->Lock(65536 - 100, 4096, &region, &bytes), SOUND_OK);
  EXPECT_EQ(bytes, 100u);  // one region, cut at the end
  EXPECT_EQ(buffer->Unlock(region, bytes), SOUND_OK);
  EXPECT_LT(buffer->Lock(65536, 16, &region, &bytes), 0);
  EXPECT_LT(buffer->Lock(0, 0, &region, &bytes), 0);
  // A pointer that Lock never returned is refused.
  EXPECT_LT(buffer->Unlock(&bytes, 4), 0);
  // Restore succeeds even when the buffer was never lost.
  EXPECT_EQ(buffer->Restore(), SOUND_OK);
}

const SoundEffectDesc reverbDesc = {32, 0, SOUND_FX_CLASS_REVERB, 0, 0};
const SoundEffectDesc compressorDesc = {32, 0, SOUND_FX_CLASS_COMPRESSOR, 0, 0};

TEST_F(StreamSoundBufferTest, SetFXPutsTheEffectsInOrderAndHandsOutTheirObjects) {
  const SoundEffectDesc chain[2] = {reverbDesc, compressorDesc};
  // Both results are seeded with 9, so the checks prove SetFX wrote each entry.
  uint32_t results[2] = {9, 9};
  ASSERT_EQ(buffer->SetFX(2, chain, results), SOUND_OK);
  EXPECT_EQ(results[0], SOUND_FX_LOCATED);
  EXPECT_EQ(results[1], SOUND_FX_LOCATED);
  // GetEffects fills the types in chain order and returns how many there are.
  EffectType types[EFFECTS_MAX];
  ASSERT_EQ(buffer->Chain().GetEffects(types), 2u);
  EXPECT_EQ(types[0], EFFECT_REVERB);
  EXPECT_EQ(types[1], EFFECT_COMPRESSOR);

  void* object = nullptr;
  // The object is found by effect class and by index among effects of that class, and the
  // interface id must match that class.
  ASSERT_EQ(buffer->GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR, &object),
            SOUND_OK);
  CompressorParams c;
  c.fGain = 5.0f;
  c.fRatio = 4.0f;
  ASSERT_EQ(static_cast<SoundCompressorFx*>(object)->SetAllParameters(&c), SOUND_OK);
  CompressorParams got;
  // The compressor is chain slot 1, and reading that slot back shows the values set through the
  // object, so the object acts on the chain's own parameters.
  ASSERT_EQ(buffer->Chain().GetCompressorParams(1, &got), 0);
  EXPECT_EQ(got.fGain, 5.0f);
  EXPECT_EQ(got.fRatio, 4.0f);
  ASSERT_EQ(static_cast<SoundCompressorFx*>(object)->GetAllParameters(&got), SOUND_OK);
  EXPECT_EQ(got.fGain, 5.0f);

  ASSERT_EQ(buffer->GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_REVERB, &object),
            SOUND_OK);
  ReverbParams r;
  r.fReverbMix = -12.0f;
  ASSERT_EQ(static_cast<SoundReverbFx*>(object)->SetAllParameters(&r), SOUND_OK);
  ReverbParams gotR;
  ASSERT_EQ(buffer->Chain().GetReverbParams(0, &gotR), 0);
  EXPECT_EQ(gotR.fReverbMix, -12.0f);

  // Misses: a second reverb, an interface of the other effect, an unknown class.
  EXPECT_LT(buffer->GetObjectInPath(SOUND_FX_CLASS_REVERB, 1, SOUND_FX_IID_REVERB, &object), 0);
  EXPECT_LT(buffer->GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_COMPRESSOR, &object), 0);
  EXPECT_LT(buffer->GetObjectInPath(SOUND_GUID_NULL, 0, SOUND_FX_IID_REVERB, &object), 0);
}

TEST_F(StreamSoundBufferTest, SetFXRefusals) {
  const SoundEffectDesc chain[2] = {reverbDesc, compressorDesc};
  // A null results array is accepted.
  ASSERT_EQ(buffer->SetFX(1, &compressorDesc, nullptr), SOUND_OK);
  // While playing.
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  EXPECT_LT(buffer->SetFX(2, chain, nullptr), 0);
  ASSERT_EQ(buffer->Stop(), SOUND_OK);
  // An unknown class: reported, and the chain stays as it was.
  SoundEffectDesc unknown = reverbDesc;
  // Changing one bit of the class id gives a class that SetFX does not know.
  unknown.effectClass.data1 ^= 1;
  const SoundEffectDesc mixed[2] = {reverbDesc, unknown};
  uint32_t results[2] = {9, 9};
  // The call fails but still reports each entry, and the chain keeps the single compressor set
  // earlier.
  EXPECT_LT(buffer->SetFX(2, mixed, results), 0);
  EXPECT_EQ(results[0], SOUND_FX_LOCATED);
  EXPECT_EQ(results[1], SOUND_FX_UNKNOWN);
  EffectType types[EFFECTS_MAX];
  ASSERT_EQ(buffer->Chain().GetEffects(types), 1u);
  EXPECT_EQ(types[0], EFFECT_COMPRESSOR);
  // More effects than the chain holds.
  const SoundEffectDesc three[3] = {reverbDesc, compressorDesc, reverbDesc};
  EXPECT_LT(buffer->SetFX(3, three, nullptr), 0);
  // Clearing.
  EXPECT_EQ(buffer->SetFX(0, nullptr, nullptr), SOUND_OK);
  // GetEffects accepts a null array and still returns the count.
  EXPECT_EQ(buffer->Chain().GetEffects(nullptr), 0u);
}

// Two seconds of a loud, changing signal through the buffer with the chain set equal the
// same signal through a chain of its own, block by block: the callback runs the chain on
// exactly what it reads, in order.
TEST_F(StreamSoundBufferTest, RenderRunsTheChainOnWhatItReads) {
  FillRing(*buffer, [](uint32_t i) {
    // The multiplicative hash gives a left sample spread over the full int16 range and a
    // nonnegative 14-bit right sample that change from frame to frame.
    uint32_t h = i * 2654435761u;
    int16_t lr[2] = {static_cast<int16_t>(h >> 16), static_cast<int16_t>((h >> 3) & 0x3FFF)};
    uint32_t v;
    std::memcpy(&v, lr, 4);
    return v;
  });
  const SoundEffectDesc chain[2] = {reverbDesc, compressorDesc};
  ASSERT_EQ(buffer->SetFX(2, chain, nullptr), SOUND_OK);
  CompressorParams c;
  c.fGain = 8.0f;
  c.fAttack = 1.0f;
  c.fThreshold = -22.0f;
  c.fRatio = 2.0f;
  ReverbParams r;
  r.fReverbMix = -20.0f;
  r.fReverbTime = 3000.0f;
  void* object;
  ASSERT_EQ(buffer->GetObjectInPath(SOUND_FX_CLASS_COMPRESSOR, 0, SOUND_FX_IID_COMPRESSOR, &object),
            SOUND_OK);
  static_cast<SoundCompressorFx*>(object)->SetAllParameters(&c);
  ASSERT_EQ(buffer->GetObjectInPath(SOUND_FX_CLASS_REVERB, 0, SOUND_FX_IID_REVERB, &object),
            SOUND_OK);
  static_cast<SoundReverbFx*>(object)->SetAllParameters(&r);

  // The reference chain gets the same types and parameters but processes its own copy, with
  // separate state.
  EffectsChain reference;
  const EffectType types[2] = {EFFECT_REVERB, EFFECT_COMPRESSOR};
  ASSERT_EQ(reference.SetEffects(types, 2), 0);
  ASSERT_EQ(reference.SetReverbParams(0, r), 0);
  ASSERT_EQ(reference.SetCompressorParams(1, c), 0);

  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  std::vector<int16_t> ring(2 * 16384);
  void* region;
  uint32_t bytes;
  // Locking all 65536 bytes from offset 0 gives one region with the whole ring, which is copied to
  // build the expected blocks.
  ASSERT_EQ(buffer->Lock(0, 65536, &region, &bytes), SOUND_OK);
  std::memcpy(ring.data(), region, bytes);
  ASSERT_EQ(buffer->Unlock(region, bytes), SOUND_OK);
  bool differs = false;
  // 94 blocks of 1024 frames wrap the ring nearly six times, so the reference chain's state
  // carries across both block and ring-wrap boundaries.
  for (uint32_t block = 0; block < 94; ++block) {
    std::vector<int16_t> out = Render(1024);
    std::vector<int16_t> expected(ring.begin() + (block % 16) * 2048,
                                  ring.begin() + (block % 16 + 1) * 2048);
    // This compares the unprocessed ring block with the buffer's output, so it becomes true once
    // the chain has changed any sample.
    differs = differs || expected != out;
    // Processing in place, block after block, keeps the reference chain's state in step with the
    // buffer's chain.
    reference.Process(expected.data(), expected.data(), 1024);
    ASSERT_EQ(out, expected) << "block " << block;
  }
  EXPECT_TRUE(differs);  // the chain did change the sound
}

}  // namespace

namespace {

// Derives from StreamSoundBuffer only to make Skip callable from the test.
struct SkippingBuffer : StreamSoundBuffer {
  using StreamSoundBuffer::Skip;
};

// Time with no device to fill moves a playing cursor on, wrapping, and nothing else.
TEST(StreamSoundBufferSkip, MovesOnlyAPlayingCursor) {
  auto buffer = std::make_unique<SkippingBuffer>();
  uint32_t cursor = 0;
  // The buffer is stopped here, so Skip leaves the cursor at 0.
  buffer->Skip(500);
  ASSERT_EQ(buffer->GetCurrentPosition(&cursor), SOUND_OK);
  EXPECT_EQ(cursor, 0u);
  ASSERT_EQ(buffer->SetCurrentPosition(65536 - 40), SOUND_OK);
  ASSERT_EQ(buffer->Play(SOUND_PLAY_LOOPING), SOUND_OK);
  // Byte 65496 is frame 16374, 10 frames before the end, so skipping 510 frames wraps to frame
  // 500, byte 2000, without counting them in FramesPlayed.
  buffer->Skip(510);
  ASSERT_EQ(buffer->GetCurrentPosition(&cursor), SOUND_OK);
  EXPECT_EQ(cursor, 500u * 4);
  EXPECT_TRUE(buffer->IsPlaying());
  EXPECT_EQ(buffer->FramesPlayed(), 0u);
}

}  // namespace
