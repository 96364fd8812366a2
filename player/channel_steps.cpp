// The steps of one channel shared by the row, the volume column and the later ticks.
#include "player/channel_steps.h"

#include <algorithm>
#include <cmath>

namespace {

// Stands in for the instrument of a channel that has none in the song (a song without
// instruments): no samples, no envelopes, no fade-out, no auto-vibrato.
const Instrument noInstrument{};

// A row beyond the pattern's rows reads as this: every cell empty.
const PatternCell emptyRow[64]{};

// Amiga base period of note n: 13.375 x 2^((132 - n) x c), c the single-precision 1/12,
// rounded to nearest, ties to even. The single-precision constant makes base(2) 24404.
int64_t AmigaBase(int32_t n) {
  const double twelfth = static_cast<double>(1.0f / 12.0f);
  return static_cast<int64_t>(
      std::nearbyint(13.375 * std::exp2(static_cast<double>(132 - n) * twelfth)));
}

// Half a sine period for the vibrato and tremolo: round(127 x sin(pi x i / 32)).
constexpr int32_t HALF_SINE[32] = {0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106,
                                   112, 117, 122, 125, 126, 127, 126, 125, 122, 117, 112,
                                   106, 98,  90,  81,  71,  60,  49,  37,  25,  12};

// The modulator's value at its position, which then moves on by its speed. Shapes: 0 sine,
// 1 ramp, 2 and 3 square.
int32_t WaveformValue(Modulator& m, uint8_t shape) {
  const int32_t p = m.position & 63;
  m.position = static_cast<uint8_t>((p + m.speed) & 63);
  int32_t value;
  if (shape == 0)
    value = p < 32 ? HALF_SINE[p] : -HALF_SINE[p & 31];
  else if (shape == 1)  // ramp: about ten times the other shapes' amplitude
                        // (StepVibratoAndTremolo.ShapesFromTheirNibbleOfWaveControl)
    value = p < 32 ? -16 * p : -(255 + 16 * p);
  else
    value = p < 32 ? 127 : -127;
  return (value * m.depth) >> 5;
}

}  // namespace

int32_t EnvelopeSlope(const EnvelopePoint& from, const EnvelopePoint& to) {
  const int32_t dx = static_cast<int32_t>(to.x) - from.x;
  if (dx == 0) return 0;
  // The value difference times 65536 is a 32-bit product; the quotient is taken in 64
  // bits only so that the one case whose 32-bit quotient overflows cannot trap.
  const int32_t dy = Mul32(static_cast<int32_t>(to.y) - from.y, 65536);
  return static_cast<int32_t>(static_cast<int64_t>(dy) / dx);
}

const PatternCell* CurrentRowCells(const Song& song) {
  const uint8_t patternIndex = song.orderTable[song.order & 0xFF];
  if (patternIndex >= song.patternCount) return nullptr;
  const Pattern& pattern = song.patternTable[patternIndex];
  if (pattern.cells == nullptr) return nullptr;
  if (song.row >= pattern.rows) return emptyRow;
  return pattern.cells + static_cast<size_t>(song.row) * song.channelCount;
}

const Instrument& ChannelInstrument(const Song& song, const Channel& channel) {
  if (channel.instrument >= (song.instrumentCount & 0xFF)) return noInstrument;
  return song.instruments[channel.instrument];
}

Sample& MappedSample(const Song& song, const Instrument& instrument, uint8_t note) {
  const uint8_t index = instrument.sampleMap[note < 96 ? note : 0];
  if (index < INSTRUMENT_SAMPLES && instrument.samples[index] != nullptr)
    return *instrument.samples[index];
  return *song.emptySample;
}

int32_t AmigaPeriod(int32_t realNote, const Sample& sample) {
  const int32_t f = sample.finetune;
  const int64_t base = AmigaBase(realNote);
  const int64_t neighbour = AmigaBase(f >= 0 ? realNote + 1 : realNote - 1);
  return static_cast<int32_t>(base + (f < 0 ? -f : f) * (neighbour - base) / 128);
}

// Envelope counts above 12 count as 12, and a loop start that is neither below the count
// nor at most 10 counts as the last point (the loader stores them so already), so that no
// point read leaves the 12 stored points; envelopes within their points are unaffected
// (loop-end and sustain indices are only compared, never used to read). Pinned by
// StepEnvelope.IndicesBeyondThePointsStayWithinThem.
void StepEnvelope(EnvelopeState& e, const Envelope& envelope, uint8_t keyOff) {
  if (e.done) return;
  const EnvelopePoint* points = envelope.points;
  const int count = std::min<int>(envelope.pointCount, ENVELOPE_POINTS);
  if (e.point >= 0 && e.point < count && e.tick == points[e.point].x) {
    if ((envelope.flags & ENVELOPE_LOOP) && e.point == envelope.loopEnd) {
      const int loopStart = envelope.loopStart;
      e.point = loopStart < count || loopStart <= ENVELOPE_POINTS - 2 ? loopStart : count - 1;
      e.tick = points[e.point].x;
    }
    e.level = points[e.point].y;
    if (e.point == count - 1) {
      e.done = 1;
      return;
    }
    if ((envelope.flags & ENVELOPE_SUSTAIN) && e.point == envelope.sustain && keyOff == 0) return;
    e.value = Mul32(points[e.point].y, 65536);
    e.slope = EnvelopeSlope(points[e.point], points[e.point + 1]);
    e.point += 1;
  } else if (e.point < count) {
    e.value = Add32(e.value, e.slope);
  }
  e.tick = Add32(e.tick, 1);
  e.level = e.value >> 16;
}

void StepEnvelopes(Channel& c, const Instrument& instrument) {
  if (instrument.volumeEnvelope.flags & ENVELOPE_ON) {
    c.updateFlags |= UPDATE_VOLUME;
    StepEnvelope(c.volumeEnvelope, instrument.volumeEnvelope, c.keyOff);
  }
  if (instrument.panningEnvelope.flags & ENVELOPE_ON) {
    c.updateFlags |= UPDATE_PANNING;
    StepEnvelope(c.panningEnvelope, instrument.panningEnvelope, c.keyOff);
  }
}

void ResetForNote(Channel& c) {
  c.fadeoutVolume = 65536;
  for (EnvelopeState* e : {&c.volumeEnvelope, &c.panningEnvelope}) {
    e->tick = e->point = e->slope = 0;
    e->done = 0;
  }
  c.autoVibrato = AutoVibratoState{};
  c.keyOff = 0;
  // Read as a signed byte: wave controls 0x4F..0x7F keep the tremolo's position
  // (ProcessRow.WaveControlProtectsModulatorPositionsFromTheInstrumentReset).
  if (static_cast<int8_t>(c.waveControl) < 0x4F) c.tremolo.position = 0;
  if ((c.waveControl & 0x0C) == 0) c.vibrato.position = 0;
}

void StepVibrato(Channel& c) {
  c.periodDelta = WaveformValue(c.vibrato, c.waveControl & 3) >> 1;
  c.updateFlags |= UPDATE_FREQUENCY;
}

void StepTremolo(Channel& c) {
  c.volumeDelta = WaveformValue(c.tremolo, (c.waveControl >> 4) & 3);
  c.updateFlags |= UPDATE_VOLUME;
}

// Never passes the target; glissando is not supported.
void StepTonePorta(Channel& c) {
  c.updateFlags |= UPDATE_FREQUENCY;
  const int32_t target = c.tonePorta.target;
  const int32_t d = Sub32(c.period, target);
  const int32_t s = 4 * c.tonePorta.speed;
  if (d > 0) {
    c.period = Sub32(c.period, s);
    if (Sub32(d, s) < 0) c.period = target;
  } else {
    c.period = Add32(c.period, s);
    if (Add32(d, s) > 0) c.period = target;
  }
}

// The counter runs 0 .. on + off + 1: the note sounds for on + 1 ticks and is silent for
// off + 1 ticks; notes never reset it.
void StepTremor(Channel& c) {
  c.updateFlags |= UPDATE_VOLUME;
  TremorState& t = c.tremor;
  if (t.count > t.on) c.volumeDelta = Sub32(0, c.volume);
  if (t.count > static_cast<uint8_t>(t.on + t.off))
    t.count = 0;
  else
    t.count += 1;
}
