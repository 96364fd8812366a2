// The steps of one channel that the row, the volume column and the later ticks share: the
// modulators (vibrato, tremolo), tone portamento, tremor, the envelopes, a note's reset, the
// period lookups, a volume's slide, and the channel's instrument, sample and row cells.
#pragma once
#include <cstdint>

#include "player/song.h"
#include "player/wrap32.h"

// One step of an envelope that is on: `state` moves along `envelope`'s points; a sustain
// point holds it until the key is released.
void StepEnvelope(EnvelopeState& state, const Envelope& envelope, uint8_t keyOff);
// One step of each of the channel's envelopes that the instrument has on.
void StepEnvelopes(Channel& channel, const Instrument& instrument);
// A note starts over: fade-out, envelopes, auto-vibrato and key-off from the beginning,
// and the vibrato and tremolo positions unless the wave control keeps them. The envelope
// levels and the volume are the caller's to set.
void ResetForNote(Channel& channel);
// The Amiga period of real note r with the sample's finetune.
int32_t AmigaPeriod(int32_t realNote, const Sample& sample);
// Change per tick between two envelope points, 16.16 fixed point; 0 when their ticks are
// equal.
int32_t EnvelopeSlope(const EnvelopePoint& from, const EnvelopePoint& to);

// The cells of the current row (`channelCount` of them), or null when the current
// pattern is an empty stored one. A row at or beyond the pattern's rows (reached by a
// pattern break or a pattern loop) reads as a row of empty cells, so the channels run on
// (ProcessRow.RowBeyondThePatternPlaysAsAnEmptyRow).
const PatternCell* CurrentRowCells(const Song& song);
// The channel's instrument; an all-zero instrument when the song has no record for it
// (a song without instruments, before any cell named one).
const Instrument& ChannelInstrument(const Song& song, const Channel& channel);
// The sample that `note` maps to in `instrument`, or the song's empty sample.
Sample& MappedSample(const Song& song, const Instrument& instrument, uint8_t note);

// A channel volume after a slide by `amount` (negative: down), or after a multi retrig's
// change to `changed`. The exact player lets the volume run past 0..64: the voice update
// caps what is heard, and a later slide the other way first uses up the excess. A tracker
// stops the volume at 0 and 64 (TrackerMode.VolumeSlideStopsAt64).
inline int32_t KeepSlidVolume(const Song& song, int32_t changed) {
  if (!song.trackerMode) return changed;
  return changed < 0 ? 0 : changed > 64 ? 64 : changed;
}
inline int32_t SlidVolume(const Song& song, int32_t volume, int32_t amount) {
  return KeepSlidVolume(song, Add32(volume, amount));
}

// One step of the vibrato (periodDelta) or the tremolo (volumeDelta), in the shape of the
// waveControl nibble of each.
void StepVibrato(Channel& channel);
void StepTremolo(Channel& channel);
void StepTonePorta(Channel& channel);
void StepTremor(Channel& channel);
