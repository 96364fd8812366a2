// Row processing on tick 0: notes, instruments, the volume column, key-off, the envelopes
// and the tick-0 half of the effect, for every channel of the current row.
#include "player/row.h"

#include <algorithm>
#include <cmath>

#include "player/effects.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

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

int32_t NotePeriod(const Song& song, int32_t realNote, const Sample& sample) {
  if (song.flags & SONG_LINEAR_PERIODS) return 7680 - 64 * realNote - sample.finetune / 2;
  return AmigaPeriod(realNote, sample);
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

void ProcessRow(Song& song) {
  const PatternCell* cells = CurrentRowCells(song);
  if (cells == nullptr) return;
  EffectContext context{};
  context.positionJump = false;
  for (uint32_t i = 0; i < song.channelCount; ++i) {
    const PatternCell& cell = cells[i];
    Channel& c = song.channels[i];
    const bool noteCell = cell.note >= 1 && cell.note <= 96;

    const bool tonePorta = IsTonePorta(cell.effect);
    if (!tonePorta) {
      // Values 129..255 (songs of more than 128 instruments) are not taken over, but
      // still reset the channel's current instrument below
      // (ProcessRow.InstrumentValueAbove128ResetsTheCurrentInstrument).
      if (cell.instrument >= 1 && cell.instrument <= 128) c.instrument = cell.instrument - 1;
      if (noteCell) c.note = cell.note - 1;
    }
    const Instrument& instrument = ChannelInstrument(song, c);
    Sample& sample = MappedSample(song, instrument, c.note);
    context.cell = &cell;
    context.instrument = &instrument;
    context.sample = &sample;
    context.period = c.period;
    context.volume = c.volume;
    context.panning = c.panning;

    // The last tremolo offset of a tremolo row stays in the volume
    // (Tremolo.RampAndFoldIntoTheVolume).
    if (cell.effect != EFFECT_TREMOLO && c.lastEffect == EFFECT_TREMOLO)
      c.volume = Add32(c.volume, c.volumeDelta);
    c.lastEffect = cell.effect;
    c.volumeDelta = 0;
    c.periodDelta = 0;
    c.updateFlags = UPDATE_FREQUENCY | UPDATE_VOLUME;

    if (noteCell) {
      const int32_t realNote = cell.note - 1 + sample.relativeNote;
      c.realNote = static_cast<uint8_t>(realNote);
      c.notePeriod = NotePeriod(song, realNote, sample);
      if (!tonePorta && cell.volume < 0xF0) c.period = c.notePeriod;
      c.updateFlags |= UPDATE_TRIGGER;  // the tone portamentos withdraw it again
    }

    if (cell.instrument != 0) {
      ResetForNote(c);
      c.volume = sample.volume;
      c.panning = sample.panning;
      c.volumeEnvelope.level = 64;
      c.panningEnvelope.level = 32;
      c.updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
    }

    ApplyVolumeColumn(song, c, cell.volume);

    if (cell.note >= 97 || KeyOffOnRowStart(song, cell)) c.keyOff += 1;
    StepEnvelopes(c, instrument);
    // A released note without volume envelope falls silent.
    if (!(instrument.volumeEnvelope.flags & ENVELOPE_ON) && c.keyOff) c.volumeEnvelope.level = 0;
    if (c.keyOff) c.fadeoutVolume = std::max(0, c.fadeoutVolume - instrument.fadeout);

    if (cell.effect < EFFECT_COUNT)
      rowEffectHandlers[cell.effect](song, c, cell.parameter, context);

    UpdateChannelVoice(song, c, sample, instrument);
  }
}
