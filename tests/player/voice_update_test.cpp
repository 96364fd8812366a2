// Channel-to-voice update: voice volume and panning, the step of a period, the
// instrument's auto-vibrato, and the trigger that moves an old note to the other voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/mixer.h"
#include "player/song.h"
#include "player/voice_update.h"

namespace {

// A one-channel song with the channel at full volume, centred, on its first voice.
struct Fixture {
  // A zero-filled song whose one channel is set up by the constructor; each test builds its own
  // Fixture, so no state carries from one case to the next.
  Song song{};
  // Two voices, the pair for channel 0; a trigger on a sounding voice moves the channel to the
  // other one.
  std::vector<Voice> voices = std::vector<Voice>(2);
  Channel channel{};
  Instrument instrument{};
  Sample sample{};
  // The sample's 100 frames plus three zeroed frames beyond them, the same margin TestSong gives
  // its samples.
  int16_t frames[103] = {};

  // These defaults are the full-scale inputs of the volume cases: volume 64, envelope level 64,
  // fadeout 65536 and global volume 64 give voice volume 127.
  Fixture() {
    song.channelCount = 1;
    song.voices = voices.data();
    song.globalVolume = 64;
    song.flags = SONG_LINEAR_PERIODS;
    channel.voice = &voices[0];
    channel.volume = 64;
    channel.volumeEnvelope.level = 64;
    channel.fadeoutVolume = 65536;
    channel.panning = 128;
    // Envelope level 32 leaves the panning where the channel puts it; 0 and 64 push it towards the
    // edges.
    channel.panningEnvelope.level = 32;
    // Linear period 4608 is 8363 Hz, a step fraction of 748308572 at 48000 Hz.
    channel.period = 4608;
    sample.length = 100;
    sample.loopLength = 100;
    sample.data = frames;
  }
  // Sets only the given flags, so a test sees the steps it selects plus what the update does
  // regardless of them, such as the frequency step and auto-vibrato.
  void Update(uint8_t flags) {
    channel.updateFlags = flags;
    UpdateChannelVoice(song, channel, sample, instrument);
  }
};

// voiceVolume is the expected Voice::volume, on a scale of 0 to 127.
struct VolumeCase {
  int32_t volume, volumeDelta;
  uint32_t globalVolume;
  int32_t envLevel, fadeout;
  int32_t voiceVolume;
};

// The cases expect each factor to scale the result linearly, limited to 0..127. Halving the
// volume, global volume, envelope level or fadeout turns 127 into 63.
TEST(UpdateChannelVoice, VoiceVolume) {
  const VolumeCase cases[] = {
      {64, 0, 64, 64, 65536, 127},
      {32, 0, 64, 64, 65536, 63},
      {1, 0, 64, 64, 65536, 1},
      {100, 0, 64, 64, 65536, 127},  // effect C beyond 64: limited
      {255, 0, 255, 64, 65536, 127},
      {10, -20, 64, 64, 65536, 0},  // volume + delta below 0
      {64, -32, 64, 64, 65536, 63},
      {64, 0, 32, 64, 65536, 63},
      {64, 0, 0, 64, 65536, 0},
      {64, 0, static_cast<uint32_t>(-3), 64, 65536, 0},      // global volume slid below 0
      {-64, 0, static_cast<uint32_t>(-64), 64, 65536, 127},  // the signed product is positive
      {64, 0, 64, 32, 65536, 63},
      {64, 0, 64, 64, 32768, 63},
      {64, 0, 64, 0, 65536, 0},
  };
  for (const VolumeCase& c : cases) {
    Fixture f;
    f.channel.volume = c.volume;
    f.channel.volumeDelta = c.volumeDelta;
    f.song.globalVolume = c.globalVolume;
    f.channel.volumeEnvelope.level = c.envLevel;
    f.channel.fadeoutVolume = c.fadeout;
    // With UPDATE_VOLUME alone the targets come from the voice's own panning, so it is centred
    // here to make the targets predictable.
    f.voices[0].panning = 128;
    f.Update(UPDATE_VOLUME);
    const Voice& v = f.voices[0];
    EXPECT_EQ(v.volume, c.voiceVolume)
        << c.volume << " " << c.volumeDelta << " " << static_cast<int32_t>(c.globalVolume);
    // At panning 128 the volume splits as v x 128 / 255 right and v x 127 / 255 left: 127 gives 63
    // on each side.
    EXPECT_EQ(v.targetRight, c.voiceVolume * 128 / 255);
    EXPECT_EQ(v.targetLeft, c.voiceVolume * 127 / 255);
  }
}

TEST(UpdateChannelVoice, FullVolumeCentredGivesBothSides63) {
  Fixture f;
  f.Update(UPDATE_VOLUME | UPDATE_PANNING);
  EXPECT_EQ(f.voices[0].volume, 127);
  EXPECT_EQ(f.voices[0].panning, 128);
  EXPECT_EQ(f.voices[0].targetRight, 63);
  EXPECT_EQ(f.voices[0].targetLeft, 63);
}

// The targets are the shares of voice volume 127 that each side is ramped towards.
struct PanningCase {
  int32_t panning, envLevel;
  int32_t voicePanning, targetLeft, targetRight;  // at voice volume 127
};

// The cases expect panning + d x (level - 32), limited to 0..255, with d = (128 - |panning - 128|)
// >> 5. For 200 at level 0, d = 56 >> 5 = 1 and the voice sits at 168, so right = 127 x 168 / 255
// = 83 and left = 127 x 87 / 255 = 43.
TEST(UpdateChannelVoice, PanningWithEnvelope) {
  const PanningCase cases[] = {
      {128, 64, 255, 0, 127},  // 128 + 32 x 4 = 256: hard right
      {128, 0, 0, 127, 0},
      {128, 32, 128, 63, 63},
      {0, 64, 0, 127, 0},  // at the edges the envelope does nothing
      {255, 0, 255, 0, 127},
      {100, 40, 124, 65, 61},  // d = (128 - 28) >> 5 = 3
      {200, 0, 200 - 32 * 1, 43, 83},
      {300, 0, 255, 0, 127},  // slid beyond the edge: d is negative, then limited
      {-10, 40, 0, 127, 0},
  };
  for (const PanningCase& c : cases) {
    Fixture f;
    f.channel.panning = c.panning;
    f.channel.panningEnvelope.level = c.envLevel;
    f.voices[0].volume = 127;
    f.Update(UPDATE_PANNING);
    EXPECT_EQ(f.voices[0].panning, c.voicePanning) << c.panning << " " << c.envLevel;
    EXPECT_EQ(f.voices[0].targetLeft, c.targetLeft) << c.panning << " " << c.envLevel;
    EXPECT_EQ(f.voices[0].targetRight, c.targetRight) << c.panning << " " << c.envLevel;
  }
}

TEST(UpdateChannelVoice, VolumeUsesThePanningOfTheVoiceBeforeThePanningStep) {
  Fixture f;
  f.voices[0].panning = 0;
  f.channel.panning = 255;
  f.Update(UPDATE_VOLUME);
  EXPECT_EQ(f.voices[0].targetLeft, 127);
  EXPECT_EQ(f.voices[0].targetRight, 0);
  // Adding UPDATE_PANNING brings the channel's 255 into the voice, and the targets follow it.
  f.Update(UPDATE_VOLUME | UPDATE_PANNING);
  EXPECT_EQ(f.voices[0].targetLeft, 0);
  EXPECT_EQ(f.voices[0].targetRight, 127);
}

// The step is f / 48000, split into an integer part and a fraction counted in units of 2^-32.
struct FrequencyCase {
  bool linear;
  int32_t period, periodDelta;
  uint32_t stepInteger, stepFraction;
};

// At delta 0, linear periods expect f = 8363 x 2^((4608 - period) / 768), 768 to the octave and 64
// to the semitone. Amiga periods expect f = 14317456 / period, so 1712 gives 8363 Hz. A period
// plus delta of 0 or below gives the 40 Hz step 3579139 in both modes.
TEST(UpdateChannelVoice, StepOfThePeriod) {
  // Step = f / 48000: 8363 Hz -> 748308572, 16726 -> 1496617145, 8860 -> 792779380,
  // 8314 -> 743924127, 40 -> 3579139, 14317456 -> 298 and 1204022498.
  const FrequencyCase cases[] = {
      {true, 4608, 0, 0, 748308572},
      {true, 3840, 0, 0, 1496617145},     // an octave up
      {true, 4608, 64, 0, 792779380},     // a delta of 64 raises by a semitone
      {true, 1, 0, 11, 603890297u},       // 534749 Hz
      {true, 6, 0, 11, 388515583u},       // 532342 Hz (532341.50452...; exactly 1/768 gives 532341)
      {true, 1000, 0, 4, 2242151885u},    // 217058 Hz
      {true, 4000, 0, 0, 1295380032u},    // 14477 Hz (14476.9648)
      {true, 4607, 0, 0, 749024400u},     // 8371 Hz (8370.5513)
      {true, 4609, 0, 0, 747592744u},     // 8355 Hz
      {true, 4608, -3, 0, 746250567u},    // 8340 Hz: a negative delta lowers
      {true, 5000, 17, 0, 533470729u},    // 5962 Hz
      {true, 7680, 0, 0, 46797247u},      // 523 Hz (522.6875)
      {true, 20000, 0, 0, 0},             // 0 Hz (0.0077): a step of 0
      {true, 4608, 960, 0, 1779816551u},  // 19891 Hz
      {true, 10, -10, 0, 3579139},        // period sum 0
      {true, -5, 2, 0, 3579139},
      {false, 1712, 0, 0, 748308572},
      {false, 1712, 10, 0, 743924127},  // an Amiga delta lowers the pitch
      {false, 1, 0, 298, 1204022498},
      {false, 0, 0, 0, 3579139},
      {false, 5, -100, 0, 3579139},
  };
  for (const FrequencyCase& c : cases) {
    Fixture f;
    f.song.flags = c.linear ? SONG_LINEAR_PERIODS : 0;
    f.channel.period = c.period;
    f.channel.periodDelta = c.periodDelta;
    f.Update(UPDATE_FREQUENCY);
    EXPECT_EQ(f.voices[0].stepInteger, c.stepInteger) << c.linear << " " << c.period;
    EXPECT_EQ(f.voices[0].stepFraction, c.stepFraction) << c.linear << " " << c.period;
  }
}

// The frequency is recomputed even with flags 0, and the update leaves UPDATE_FREQUENCY set in
// updateFlags.
TEST(UpdateChannelVoice, FrequencyIsRecomputedWithoutTheFlag) {
  Fixture f;
  f.channel.period = 4608;
  f.Update(0);
  EXPECT_EQ(f.voices[0].stepFraction, 748308572u);
  EXPECT_EQ(f.channel.updateFlags & UPDATE_FREQUENCY, UPDATE_FREQUENCY);
  EXPECT_EQ(f.voices[0].volume, 0);  // volume untouched without its flag
}

// gains lists what each call adds to periodDelta. After each call the position advances by rate,
// modulo 256, and the sweep counter rises by 1 until it reaches sweep.
struct AutoVibratoCase {
  const char* name;
  uint8_t type, sweep, depth, rate;
  std::vector<int32_t> gains;  // periodDelta gained on successive calls
};

TEST(UpdateChannelVoice, AutoVibrato) {
  // With sweep 4, depth 15 is scaled by the counter over 4: 15 x 1 / 4 = 3, then 7 and 11, and the
  // full 15 from the fifth call on.
  const AutoVibratoCase cases[] = {
      {"sine", 0, 0, 15, 64, {0, 15, 0, -15, 0}},
      {"square with sweep", 1, 4, 15, 0, {0, 3, 7, 11, 15, 15}},
      {"square, negative half with sweep", 1, 4, 15, 128, {0, -4, 7, -12, 15, -15}},
      {"sine shape", 0, 0, 64, 32, {0, 45, 64, 45, 0, -45, -64, -45, 0}},
      {"ramp down", 2, 0, 64, 127, {0, -64, 1, -63}},  // positions 0, 127, 254, 125
      {"ramp up", 3, 0, 64, 127, {0, 63, -1, 62}},
      {"ramp up for larger types", 9, 0, 64, 129, {0, -64, 1}},
      {"depth 0", 0, 0, 0, 64, {0, 0, 0}},
  };
  for (const AutoVibratoCase& c : cases) {
    Fixture f;
    f.instrument.vibratoType = c.type;
    f.instrument.vibratoSweep = c.sweep;
    f.instrument.vibratoDepth = c.depth;
    f.instrument.vibratoRate = c.rate;
    for (size_t i = 0; i < c.gains.size(); i++) {
      // Cleared before each call so the check sees only that call's gain, not a running sum.
      f.channel.periodDelta = 0;
      f.Update(0);
      EXPECT_EQ(f.channel.periodDelta, c.gains[i]) << c.name << " call " << i;
    }
    // For example, sine at rate 64 for five calls ends at 320 & 255 = 64.
    EXPECT_EQ(f.channel.autoVibrato.position, static_cast<int32_t>((c.gains.size() * c.rate) & 255))
        << c.name;
    EXPECT_EQ(f.channel.autoVibrato.sweep, std::min<int32_t>(c.sweep, c.gains.size())) << c.name;
  }
}

TEST(UpdateChannelVoice, AutoVibratoRaisesTheLinearPitch) {
  Fixture f;
  f.instrument.vibratoType = 1;  // square: +64 in the first half
  f.instrument.vibratoDepth = 64;
  f.Update(0);
  EXPECT_EQ(f.channel.periodDelta, 64);
  EXPECT_EQ(f.voices[0].stepFraction, 792779380u);  // 8860 Hz, a semitone up
}

// A voice with no sample is idle, so the trigger keeps the channel on it. Its position starts at
// the start offset, which is then cleared along with the fraction, the ramp and the direction.
TEST(UpdateChannelVoice, TriggerStartsAnIdleVoiceInPlace) {
  Fixture f;
  Voice& v = f.voices[0];
  v.startOffset = 40;
  v.positionFraction = 9;
  v.currentLeft = 5;
  v.currentRight = 6;
  v.rampFrames = 7;
  v.backward = 1;
  f.Update(UPDATE_TRIGGER);
  EXPECT_EQ(f.channel.voice, &f.voices[0]);
  EXPECT_EQ(v.sample, &f.sample);
  EXPECT_EQ(v.position, 40);
  EXPECT_EQ(v.startOffset, 0u);
  EXPECT_EQ(v.positionFraction, 0u);
  EXPECT_EQ(v.currentLeft, 0);
  EXPECT_EQ(v.currentRight, 0);
  EXPECT_EQ(v.rampFrames, 0);
  EXPECT_EQ(v.backward, 0);
}

// The first voice already has a sample, so the trigger moves the channel to voices[1] and carries
// loudness, panning and ramp state across.
TEST(UpdateChannelVoice, TriggerOnAPlayingVoiceMovesToTheOtherOfThePair) {
  Fixture f;
  Sample old = f.sample;
  Voice& a = f.voices[0];
  a.sample = &old;
  a.volume = 100;
  a.panning = 30;
  a.startOffset = 256;
  a.targetRight = 11;
  a.targetLeft = 88;
  a.position = 77;
  a.positionFraction = 5;
  a.stepFraction = 1234;
  a.stepInteger = 2;
  a.rampKey = 99;
  a.rampRight = -3;
  a.rampLeft = 4;
  a.currentLeft = 8000;
  a.currentRight = 900;
  a.rampFrames = 50;

  f.Update(UPDATE_TRIGGER);  // no volume update: the new note keeps the old loudness
  Voice& b = f.voices[1];
  EXPECT_EQ(f.channel.voice, &b);
  EXPECT_EQ(b.volume, 100);
  EXPECT_EQ(b.panning, 30);
  EXPECT_EQ(b.targetRight, 11);
  EXPECT_EQ(b.targetLeft, 88);
  EXPECT_EQ(b.rampKey, 99u);
  EXPECT_EQ(b.rampRight, -3);
  EXPECT_EQ(b.rampLeft, 4);
  EXPECT_EQ(b.sample, &f.sample);
  EXPECT_EQ(b.position, 256);  // the copied start offset
  EXPECT_EQ(b.startOffset, 0u);
  EXPECT_EQ(b.positionFraction, 0u);
  EXPECT_EQ(b.currentLeft, 0);
  EXPECT_EQ(b.rampFrames, 0);
  EXPECT_EQ(b.stepFraction, 748308572u);  // recomputed for the channel's period

  // The old voice plays on, to be ramped to silence.
  EXPECT_EQ(a.sample, &old);
  // Only volume and targets drop to 0; position, current level and ramp stay as they were.
  EXPECT_EQ(a.volume, 0);
  EXPECT_EQ(a.targetRight, 0);
  EXPECT_EQ(a.targetLeft, 0);
  EXPECT_EQ(a.position, 77);
  EXPECT_EQ(a.positionFraction, 5u);
  EXPECT_EQ(a.currentLeft, 8000);
  EXPECT_EQ(a.rampFrames, 50);
  EXPECT_EQ(a.stepInteger, 2u);

  // The next note goes back to the first voice.
  f.Update(UPDATE_TRIGGER | UPDATE_VOLUME);
  EXPECT_EQ(f.channel.voice, &a);
  EXPECT_EQ(a.sample, &f.sample);
  // The voice left behind by this second trigger has its targets zeroed in turn.
  EXPECT_EQ(b.targetLeft, 0);
  EXPECT_EQ(a.volume, 127);
}

// With two channels and four voices, the partner is found by index in song.voices: voice 3 pairs
// with voice 2.
TEST(UpdateChannelVoice, PairsAreFoundByIndex) {
  Fixture f;
  f.voices.resize(4);
  f.song.channelCount = 2;
  f.song.voices = f.voices.data();
  f.voices[3].sample = &f.sample;
  f.channel.voice = &f.voices[3];
  f.Update(UPDATE_TRIGGER);
  EXPECT_EQ(f.channel.voice, &f.voices[2]);
}

// The frames are a constant 1000 and the loop keeps the sample playing, so currentLeft shows only
// the ramp.
TEST(UpdateChannelVoice, OldNoteRampsOutWhileTheNewOneRampsIn) {
  Fixture f;
  for (int16_t& s : f.frames) s = 1000;
  f.sample.loopType = 1;
  f.Update(UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PANNING);
  std::vector<int32_t> mix(2 * 256);
  MixVoices(f.song, mix.data(), 256);
  // Once a ramp is done, currentLeft is the target times 128: 63 x 128 = 8064, reached within the
  // 256 frames mixed.
  EXPECT_EQ(f.voices[0].currentLeft, 63 * 128);
  f.Update(UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PANNING);
  MixVoices(f.song, mix.data(), 64);
  // Halfway through a 128-frame ramp, the old voice has lost 64 x 63 and the new one has gained as
  // much.
  EXPECT_EQ(f.voices[0].currentLeft, 63 * 128 - 64 * 63);
  EXPECT_EQ(f.voices[1].currentLeft, 64 * 63);
  MixVoices(f.song, mix.data(), 64);
  // After 128 frames the crossfade is complete on both voices.
  EXPECT_EQ(f.voices[0].currentLeft, 0);
  EXPECT_EQ(f.voices[1].currentLeft, 63 * 128);
  EXPECT_NE(f.voices[0].sample, nullptr);  // a looping sample plays on silently
}

}  // namespace
