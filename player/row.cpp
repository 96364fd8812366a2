// Row processing on tick 0: notes, instruments, the volume column, key-off, the envelopes
// and the tick-0 half of the effect, for every channel of the current row.
#include "player/row.h"

#include <algorithm>
#include <cmath>

#include "player/channel_steps.h"
#include "player/effects.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

namespace {

int32_t NotePeriod(const Song& song, int32_t realNote, const Sample& sample) {
  if (song.flags & SONG_LINEAR_PERIODS) return 7680 - 64 * realNote - sample.finetune / 2;
  return AmigaPeriod(realNote, sample);
}

}  // namespace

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

    if (!song.sequenceOnly) UpdateChannelVoice(song, c, sample, instrument);
  }
}
