// Row processing on tick 0: notes, instruments, the volume column, key-off, the envelopes
// and the tick-0 half of the effect, for every channel of the current row.
#include "player/row.h"

#include <algorithm>
#include <cmath>

#include "player/row_effects.h"
#include "player/voice_update.h"

namespace {

// Stands in for the instrument of a channel that has none in the song (a song without
// instruments): no samples, no envelopes, no fade-out, no auto-vibrato.
const Instrument noInstrument{};

// A row beyond the pattern's rows reads as this: every cell empty.
const PatternCell emptyRow[64]{};

// The envelope of one kind, the instrument's and the channel's fields together.
struct EnvelopeRefs {
  const EnvelopePoint* points;
  int count;  // stored count, bounded to the points that exist
  uint8_t sustain, loopStart, loopEnd, flags;
  int32_t &tick, &point, &slope, &value, &level;
  uint8_t& done;
  uint8_t updateFlag;
};

EnvelopeRefs Envelope(Channel& c, const Instrument& ins, EnvelopeKind kind) {
  if (kind == ENVELOPE_VOLUME)
    return {ins.volumeEnvelope, std::min<int>(ins.volumePointCount, ENVELOPE_POINTS),
            ins.volumeSustain, ins.volumeLoopStart, ins.volumeLoopEnd, ins.volumeFlags,
            c.volumeEnvTick, c.volumeEnvPoint, c.volumeEnvSlope, c.volumeEnvValue,
            c.volumeEnvLevel, c.volumeEnvDone, UPDATE_VOLUME};
  return {ins.panningEnvelope, std::min<int>(ins.panningPointCount, ENVELOPE_POINTS),
          ins.panningSustain, ins.panningLoopStart, ins.panningLoopEnd, ins.panningFlags,
          c.panningEnvTick, c.panningEnvPoint, c.panningEnvSlope, c.panningEnvValue,
          c.panningEnvLevel, c.panningEnvDone, UPDATE_PANNING};
}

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

Sample& MappedSample(const Instrument& instrument, uint8_t note) {
  const uint8_t index = instrument.sampleMap[note < 96 ? note : 0];
  if (index < INSTRUMENT_SAMPLES && instrument.samples[index] != nullptr)
    return *instrument.samples[index];
  return emptySample;
}

int32_t AmigaPeriod(int32_t realNote, const Sample& sample) {
  const int32_t f = sample.finetune;
  const int64_t base = AmigaBase(realNote);
  const int64_t neighbour = AmigaBase(f >= 0 ? realNote + 1 : realNote - 1);
  return static_cast<int32_t>(base + (f < 0 ? -f : f) * (neighbour - base) / 128);
}

void ApplyVolumeColumn(Channel& c, uint8_t v) {
  if (v >= 0x10 && v <= 0x50) c.volume = v - 16;
  if (v < 0x10) return;
  const int32_t y = v & 15;
  switch (v >> 4) {
    case 0x6: c.volume = Sub32(c.volume, y); break;  // slide down, again on later ticks
    case 0x7: c.volume = Add32(c.volume, y); break;  // slide up, again on later ticks
    case 0x8: c.volume = Sub32(c.volume, y); break;  // fine slide down
    case 0x9: c.volume = Add32(c.volume, y); break;  // fine slide up
    case 0xA: c.vibSpeed = static_cast<uint8_t>(y); break;
    case 0xB: c.vibDepth = static_cast<int8_t>(y); break;
    case 0xC:
      c.panning = 16 * y;
      c.updateFlags |= UPDATE_PANNING;
      break;
    case 0xD:
      c.panning = Sub32(c.panning, y);
      c.updateFlags |= UPDATE_PANNING;
      break;
    case 0xE:
      c.panning = Add32(c.panning, y);
      c.updateFlags |= UPDATE_PANNING;
      break;
    case 0xF:  // tone portamento towards the cell's note
      if (y != 0) c.tonePortaSpeed = static_cast<uint8_t>(16 * y);
      c.updateFlags &= ~UPDATE_TRIGGER;
      c.portaTarget = c.notePeriod;
      break;
    default: break;
  }
}

// Envelope counts above 12 count as 12, and a loop start that is neither below the count
// nor at most 10 counts as the last point (the loader stores them so already), so that no
// point read leaves the 12 stored points; envelopes within their points are unaffected
// (loop-end and sustain indices are only compared, never used to read). Pinned by
// StepEnvelope.IndicesBeyondThePointsStayWithinThem.
void StepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind kind) {
  EnvelopeRefs e = Envelope(channel, instrument, kind);
  channel.updateFlags |= e.updateFlag;
  if (e.done) return;
  if (e.point >= 0 && e.point < e.count && e.tick == e.points[e.point].x) {
    if ((e.flags & ENVELOPE_LOOP) && e.point == e.loopEnd) {
      e.point = e.loopStart < e.count || e.loopStart <= ENVELOPE_POINTS - 2 ? e.loopStart
                                                                             : e.count - 1;
      e.tick = e.points[e.point].x;
    }
    e.level = e.points[e.point].y;
    if (e.point == e.count - 1) {
      e.done = 1;
      return;
    }
    if ((e.flags & ENVELOPE_SUSTAIN) && e.point == e.sustain && channel.keyOff == 0) return;
    e.value = Mul32(e.points[e.point].y, 65536);
    e.slope = EnvelopeSlope(e.points[e.point], e.points[e.point + 1]);
    e.point += 1;
  } else if (e.point < e.count) {
    e.value = Add32(e.value, e.slope);
  }
  e.tick = Add32(e.tick, 1);
  e.level = e.value >> 16;
}

void ProcessRow(Song& song) {
  const PatternCell* cells = CurrentRowCells(song);
  if (cells == nullptr) return;
  RowContext context{};
  context.positionJump = false;
  for (uint32_t i = 0; i < song.channelCount; ++i) {
    const PatternCell& cell = cells[i];
    Channel& c = song.channels[i];
    const bool noteCell = cell.note >= 1 && cell.note <= 96;

    context.tonePorta = cell.effect == 3 || cell.effect == 5;
    if (!context.tonePorta) {
      // Values 129..255 (songs of more than 128 instruments) are not taken over, but
      // still reset the channel's current instrument below
      // (ProcessRow.InstrumentValueAbove128ResetsTheCurrentInstrument).
      if (cell.instrument >= 1 && cell.instrument <= 128) c.instrument = cell.instrument - 1;
      if (noteCell) c.note = cell.note - 1;
    }
    const Instrument& instrument = ChannelInstrument(song, c);
    Sample& sample = MappedSample(instrument, c.note);
    context.instrument = &instrument;
    context.sample = &sample;
    context.period = c.period;
    context.volume = c.volume;
    context.panning = c.panning;

    // The last tremolo offset of a tremolo row stays in the volume
    // (Tremolo.RampAndFoldIntoTheVolume).
    if (cell.effect != 7 && c.lastEffect == 7) c.volume = Add32(c.volume, c.volumeDelta);
    c.lastEffect = cell.effect;
    c.volumeDelta = 0;
    c.periodDelta = 0;
    c.updateFlags = UPDATE_FREQUENCY | UPDATE_VOLUME;

    if (noteCell) {
      const int32_t realNote = cell.note - 1 + sample.relativeNote;
      c.realNote = static_cast<uint8_t>(realNote);
      c.notePeriod = NotePeriod(song, realNote, sample);
      if (!context.tonePorta && cell.volume < 0xF0) c.period = c.notePeriod;
      c.updateFlags |= UPDATE_TRIGGER;  // the tone portamentos withdraw it again
    }

    if (cell.instrument != 0) {
      c.volume = sample.volume;
      c.panning = sample.panning;
      c.volumeEnvLevel = 64;
      c.panningEnvLevel = 32;
      c.fadeoutVolume = 65536;
      c.volumeEnvTick = c.volumeEnvPoint = c.volumeEnvSlope = 0;
      c.panningEnvTick = c.panningEnvPoint = c.panningEnvSlope = 0;
      c.autoVibratoSweep = c.autoVibratoPos = 0;
      c.keyOff = c.volumeEnvDone = c.panningEnvDone = 0;
      if (static_cast<int8_t>(c.waveControl) < 0x4F) c.tremPos = 0;
      if ((c.waveControl & 0x0C) == 0) c.vibPos = 0;
      c.updateFlags |= UPDATE_VOLUME | UPDATE_PANNING;
    }

    ApplyVolumeColumn(c, cell.volume);

    if (cell.note >= 97 || cell.effect == 20) c.keyOff += 1;  // key off, or effect K
    if (instrument.volumeFlags & ENVELOPE_ON)
      StepEnvelope(c, instrument, ENVELOPE_VOLUME);
    else if (c.keyOff)
      c.volumeEnvLevel = 0;  // a released note without volume envelope falls silent
    if (instrument.panningFlags & ENVELOPE_ON) StepEnvelope(c, instrument, ENVELOPE_PANNING);
    if (c.keyOff) c.fadeoutVolume = std::max(0, c.fadeoutVolume - instrument.fadeout);

    if (cell.effect <= LAST_ROW_EFFECT)
      rowEffectHandlers[cell.effect](song, c, cell.parameter, context);

    UpdateChannelVoice(song, c, sample, instrument);
  }
}
