// Channel-to-voice update: the instrument's auto-vibrato, the note trigger with its voice
// swap, and the channel's volume, panning and period turned into the voice's side volumes
// and its 32.32 fixed-point step at the 48000 Hz output rate.
#include "player/voice_update.h"

#include <cmath>

namespace {

constexpr uint32_t OUTPUT_RATE = 48000;
constexpr uint32_t SILENT_PERIOD_FREQUENCY = 40;  // for a period sum of 0 or less
constexpr int64_t AMIGA_CLOCK = 14317456;
constexpr int64_t MAX_CHANNEL_VOLUME = 64 * 255 * 64;

// q[i] = round(64 sin(pi i / 128)): a quarter of the auto-vibrato sine.
constexpr int8_t QUARTER_SINE[65] = {
    0,  2,  3,  5,  6,  8,  9,  11, 12, 14, 16, 17, 19, 20, 22, 23, 24, 26, 27, 29, 30, 32,
    33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    56, 57, 58, 59, 59, 60, 60, 61, 61, 62, 62, 62, 63, 63, 63, 64, 64, 64, 64, 64, 64};

int32_t AutoVibratoWave(uint8_t type, int32_t pos) {
  switch (type) {
    case 0: {  // sine
      int32_t i = pos & 127;
      int32_t w = QUARTER_SINE[i <= 64 ? i : 128 - i];
      return pos >= 128 ? -w : w;
    }
    case 1:  // square
      return pos < 128 ? 64 : -64;
    case 2:  // ramp down
      return (128 - ((pos + 128) & 255)) >> 1;
    default:  // ramp up
      return (128 - ((128 - pos) & 255)) >> 1;
  }
}

void StepAutoVibrato(Channel& channel, const Instrument& instrument) {
  AutoVibratoState& state = channel.autoVibrato;
  const int32_t pos = state.position;
  int64_t amount = int64_t{AutoVibratoWave(instrument.vibratoType, pos)} * instrument.vibratoDepth;
  if (instrument.vibratoSweep != 0) {
    amount = amount * state.sweep / instrument.vibratoSweep;
  }
  channel.periodDelta += static_cast<int32_t>(amount >> 6);
  const int32_t sweep = state.sweep + 1;
  state.sweep = sweep < instrument.vibratoSweep ? sweep : instrument.vibratoSweep;
  state.position = (pos + instrument.vibratoRate) & 255;
  channel.updateFlags |= UPDATE_FREQUENCY;
}

// Starts the row's sample on the channel's voice. A voice still playing hands its settings
// to the other voice of the pair, which takes the new note, and ramps out to silence.
void Trigger(Song& song, Channel& channel, const Sample& sample) {
  Voice* voice = channel.voice;
  if (voice->sample != nullptr) {
    Voice* other = &song.voices[(voice - song.voices) ^ 1];
    other->volume = voice->volume;
    other->panning = voice->panning;
    other->startOffset = voice->startOffset;
    other->targetRight = voice->targetRight;
    other->targetLeft = voice->targetLeft;
    other->position = voice->position;
    other->stepFraction = voice->stepFraction;
    other->stepInteger = voice->stepInteger;
    other->rampKey = voice->rampKey;
    other->rampRight = voice->rampRight;
    other->rampLeft = voice->rampLeft;
    voice->volume = 0;
    voice->targetRight = 0;
    voice->targetLeft = 0;
    channel.voice = other;
    voice = other;
  }
  // The mixer never writes a sample; the pointer is only non-const because the voice
  // record is shared with the row effects that may.
  voice->sample = const_cast<Sample*>(&sample);
  voice->positionFraction = 0;
  voice->currentRight = 0;
  voice->currentLeft = 0;
  voice->rampFrames = 0;
  voice->backward = 0;
  voice->position = static_cast<int32_t>(voice->startOffset);
  voice->startOffset = 0;
}

// The exact player splits the volume over the sides by 255ths, so the centre (128) is a
// step louder on the right, and both sides lose a step to the division. A tracker splits
// it by 256ths: the centre plays the same on both sides, each at half the volume.
void SetTargets(const Song& song, Voice& voice) {
  if (song.trackerMode) {
    voice.targetRight = voice.volume * voice.panning >> 8;
    voice.targetLeft = voice.volume * (256 - voice.panning) >> 8;
    return;
  }
  voice.targetRight = voice.volume * voice.panning / 255;
  voice.targetLeft = voice.volume * (255 - voice.panning) / 255;
}

void Volume(const Song& song, const Channel& channel, Voice& voice) {
  // A global volume slid below 0 counts as negative, which silences the voice.
  __int128 s = (__int128{channel.volume} + channel.volumeDelta) * 255 *
               static_cast<int32_t>(song.globalVolume);
  if (s < 0) s = 0;
  if (s > MAX_CHANNEL_VOLUME) s = MAX_CHANNEL_VOLUME;
  const __int128 v = s * channel.volumeEnvelope.level * channel.fadeoutVolume;
  // The exact player's scale is 255 / 2^35, so full volume is 127, and a channel volume of
  // v plays as v - 1 after the panning's division: 64 is 0.1 dB low, 8 is 1.2 dB low and 1
  // is silent. A tracker's scale is 128 steps: volume x global volume x envelope x
  // fade-out / 2^27, up to 128, and each channel volume step is heard
  // (TrackerMode.FinalVolumeHasAStepFor1).
  if (song.trackerMode)
    voice.volume = static_cast<int32_t>((v / 255) >> 27);
  else
    voice.volume = static_cast<int32_t>(v >> 35);
  SetTargets(song, voice);
}

void Panning(const Song& song, const Channel& channel, Voice& voice) {
  const int64_t panning = channel.panning;
  const int64_t distance = panning > 128 ? panning - 128 : 128 - panning;
  const int64_t d = (128 - distance) >> 5;  // 4 at the centre, 0 at the edges
  int64_t p = panning + (int64_t{channel.panningEnvelope.level} - 32) * d;
  if (p < 0) p = 0;
  if (p > 255) p = 255;
  voice.panning = static_cast<int32_t>(p);
  SetTargets(song, voice);
}

uint32_t Frequency(const Song& song, const Channel& channel) {
  const int64_t t = int64_t{channel.period} + channel.periodDelta;
  if (t <= 0) return SILENT_PERIOD_FREQUENCY;
  if ((song.flags & SONG_LINEAR_PERIODS) == 0) return static_cast<uint32_t>(AMIGA_CLOCK / t);
  // 64 period units are a semitone, 768 an octave; 4608 plays the sample at 8363 Hz. The
  // factor is the single-precision number nearest to 1/768, the rest is double precision.
  const float perPeriodUnit = 1.0f / 768.0f;
  const double exponent =
      static_cast<double>(4608 - int64_t{channel.period} + channel.periodDelta) *
      static_cast<double>(perPeriodUnit);
  const double f = std::nearbyint(8363.0 * std::exp2(exponent));
  // Far beyond any period the effects reach; kept to the 32 bits of a frequency.
  if (!(f < 4294967295.0)) return 4294967295u;
  return static_cast<uint32_t>(f);
}

void Step(uint32_t frequency, Voice& voice) {
  const uint32_t integer = frequency / OUTPUT_RATE;
  voice.stepInteger = integer;
  voice.stepFraction =
      static_cast<uint32_t>(((uint64_t{frequency % OUTPUT_RATE} << 32) + integer) / OUTPUT_RATE);
}

}  // namespace

void UpdateChannelVoice(Song& song, Channel& channel, const Sample& sample,
                        const Instrument& instrument) {
  StepAutoVibrato(channel, instrument);
  if (channel.updateFlags & UPDATE_TRIGGER) Trigger(song, channel, sample);
  Voice& voice = *channel.voice;
  if (channel.updateFlags & UPDATE_VOLUME) Volume(song, channel, voice);
  if (channel.updateFlags & UPDATE_PANNING) Panning(song, channel, voice);
  if (channel.updateFlags & UPDATE_FREQUENCY) Step(Frequency(song, channel), voice);
}
