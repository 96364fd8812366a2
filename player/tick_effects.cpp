// The ticks of a row after the first: envelopes, fade-out, the continuous volume-column
// commands and the later-tick half of the effect column.
#include "player/tick_effects.h"

#include <algorithm>
#include <iterator>

#include "player/channel_steps.h"
#include "player/effects.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

namespace {

uint8_t High(uint8_t parameter) { return parameter >> 4; }
uint8_t Low(uint8_t parameter) { return parameter & 15; }

void None(Song&, Channel&, uint8_t, EffectContext&) {}

// Volume slide with the memory shared by effects 5, 6 and A: an up nibble wins.
void SlideVolume(const Song& song, Channel& c) {
  const uint8_t slide = c.volumeSlide.speed;
  if (High(slide))
    c.volume = SlidVolume(song, c.volume, High(slide));
  else
    c.volume = SlidVolume(song, c.volume, -Low(slide));
  c.updateFlags |= UPDATE_VOLUME;
}

void Arpeggio(Song& song, Channel& c, uint8_t p, EffectContext& context) {
  if (p == 0) return;
  const uint32_t phase = song.tick % 3;
  const int32_t k = phase == 0 ? 0 : phase == 1 ? High(p) : Low(p);
  const Sample& sample = *context.sample;
  if (song.flags & SONG_LINEAR_PERIODS)
    c.periodDelta = 64 * k;
  else
    c.periodDelta = AmigaPeriod(c.realNote + k, sample) - AmigaPeriod(c.realNote, sample);
  c.updateFlags |= UPDATE_FREQUENCY;
}

void PortaUp(Song&, Channel& c, uint8_t, EffectContext&) {
  c.period = std::max(1, Sub32(c.period, 4 * c.porta.speed));
  c.periodDelta = 0;
  c.updateFlags |= UPDATE_FREQUENCY;
}

void PortaDown(Song&, Channel& c, uint8_t, EffectContext&) {
  c.period = std::max(1, Add32(c.period, 4 * c.porta.speed));
  c.periodDelta = 0;
  c.updateFlags |= UPDATE_FREQUENCY;
}

void TonePorta(Song&, Channel& c, uint8_t, EffectContext&) { StepTonePorta(c); }
void Vibrato(Song&, Channel& c, uint8_t, EffectContext&) { StepVibrato(c); }

void TonePortaVolumeSlide(Song& song, Channel& c, uint8_t, EffectContext&) {
  StepTonePorta(c);
  SlideVolume(song, c);
}

void VibratoVolumeSlide(Song& song, Channel& c, uint8_t, EffectContext&) {
  StepVibrato(c);
  SlideVolume(song, c);
}

void Tremolo(Song&, Channel& c, uint8_t, EffectContext&) { StepTremolo(c); }
void VolumeSlide(Song& song, Channel& c, uint8_t, EffectContext&) { SlideVolume(song, c); }

// Every channel whose cell holds H slides the one global volume, which may go below 0.
void GlobalVolumeSlide(Song& song, Channel&, uint8_t, EffectContext&) {
  const uint8_t slide = song.globalVolumeSlide;
  if (High(slide))
    song.globalVolume += High(slide);
  else
    song.globalVolume -= Low(slide);
}

void PanningSlide(Song&, Channel& c, uint8_t, EffectContext&) {
  if (High(c.panningSlide))
    c.panning = std::min(255, Add32(c.panning, High(c.panningSlide)));
  else
    c.panning = std::max(0, Sub32(c.panning, Low(c.panningSlide)));
  c.updateFlags |= UPDATE_PANNING;
}

// Multi retrig volume change by code; 0 keeps the volume and is handled by the caller.
int32_t RetrigVolume(uint8_t code, int32_t v) {
  switch (code) {
    case 1: return Sub32(v, 1);
    case 2: return Sub32(v, 2);
    case 3: return Sub32(v, 4);
    case 4: return Sub32(v, 8);
    case 5: return Sub32(v, 16);
    case 6: return Mul32(v, 2) / 3;
    case 7: return v >> 1;
    case 9: return Add32(v, 1);
    case 10: return Add32(v, 2);
    case 11: return Add32(v, 4);
    case 12: return Add32(v, 8);
    case 13: return Add32(v, 16);
    case 14: return Mul32(v, 3) >> 1;
    case 15: return Mul32(v, 2);
    default: return v;  // 0 and 8
  }
}

void MultiRetrig(Song& song, Channel& c, uint8_t, EffectContext&) {
  if (c.retrig.interval == 0 || song.tick % c.retrig.interval != 0) return;
  c.updateFlags |= UPDATE_TRIGGER;
  const uint8_t code = c.retrig.volume & 15;
  if (code == 0) return;
  c.volume = KeepSlidVolume(song, RetrigVolume(code, c.volume));
  c.updateFlags |= UPDATE_VOLUME;
}

void Tremor(Song&, Channel& c, uint8_t, EffectContext&) { StepTremor(c); }

// Key off on tick xx, in tracker mode only: the exact player has released the note on
// tick 0 (KeyOffOnRowStart). As on tick 0, a note without volume envelope falls silent.
void KeyOff(Song& song, Channel& c, uint8_t p, EffectContext& context) {
  if (!song.trackerMode || song.tick != p) return;
  c.keyOff += 1;
  if (!(context.instrument->volumeEnvelope.flags & ENVELOPE_ON)) c.volumeEnvelope.level = 0;
  c.updateFlags |= UPDATE_VOLUME;
}

// Extended effects on later ticks: the argument is the parameter's low nibble y.

void Retrig(Song& song, Channel& c, uint8_t y, EffectContext&) {
  if (y != 0 && song.tick % y == 0)
    c.updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_TRIGGER;
}

void NoteCut(Song& song, Channel& c, uint8_t y, EffectContext&) {
  if (song.tick != y) return;
  c.volume = 0;
  c.updateFlags |= UPDATE_VOLUME;
}

// Note delay: the note that row processing held back starts on tick y; until then, and
// after, the voice only follows its frequency.
void NoteDelay(Song& song, Channel& c, uint8_t y, EffectContext& context) {
  if (song.tick != y) {
    c.updateFlags = 0;
    return;
  }
  ResetForNote(c);
  c.volume = context.sample->volume;
  // The level the channel has now decides: above 9 it restarts at full, else it stays
  // silent; the panning envelope's level stays (NoteDelay.LateStartResetsTheChannel).
  c.volumeEnvelope.level = c.volumeEnvelope.level > 9 ? 64 : 0;
  c.period = c.notePeriod;
  c.updateFlags |= UPDATE_FREQUENCY | UPDATE_VOLUME | UPDATE_TRIGGER;
  ApplyVolumeColumn(song, c, context.cell->volume);
}

const EffectHandler extendedTickEffectHandlers[] = {
    None,       // E0 unused
    None,       // E1 fine portamento up: tick 0 only
    None,       // E2 fine portamento down: tick 0 only
    None,       // E3 glissando control: not supported
    None,       // E4 vibrato control: tick 0 only
    None,       // E5 set finetune: tick 0 only
    None,       // E6 pattern loop: tick 0 only
    None,       // E7 tremolo control: tick 0 only
    None,       // E8 set panning: tick 0 only
    Retrig,     // E9
    None,       // EA fine volume slide up: tick 0 only
    None,       // EB fine volume slide down: tick 0 only
    NoteCut,    // EC
    NoteDelay,  // ED
    None,       // EE pattern delay: tick 0 only
    None,       // EF unused
};
static_assert(std::size(extendedTickEffectHandlers) == 16, "one slot per high nibble");

void Extended(Song& song, Channel& c, uint8_t p, EffectContext& context) {
  extendedTickEffectHandlers[High(p)](song, c, Low(p), context);
}

}  // namespace

const EffectHandler tickEffectHandlers[] = {
    Arpeggio,              // 0
    PortaUp,               // 1
    PortaDown,             // 2
    TonePorta,             // 3
    Vibrato,               // 4
    TonePortaVolumeSlide,  // 5
    VibratoVolumeSlide,    // 6
    Tremolo,               // 7
    None,                  // 8 set panning: tick 0 only
    None,                  // 9 sample offset: tick 0 only
    VolumeSlide,           // A
    None,                  // B position jump: tick 0 only
    None,                  // C set volume: tick 0 only
    None,                  // D pattern break: tick 0 only
    Extended,              // E
    None,                  // F speed and tempo: tick 0 only
    None,                  // G set global volume: tick 0 only
    GlobalVolumeSlide,     // H
    None,                  // I unused
    None,                  // J unused
    KeyOff,                // K in tracker mode; tick 0 only in the exact player
    None,                  // L envelope position: tick 0 only
    None,                  // M unused
    None,                  // N unused
    None,                  // O unused
    PanningSlide,          // P
    None,                  // Q unused
    MultiRetrig,           // R
    None,                  // S unused
    Tremor,                // T
    None,                  // U unused
    None,                  // V unused
    None,                  // W unused
    None,                  // X extra fine portamento: tick 0 only
};
static_assert(std::size(tickEffectHandlers) == EFFECT_COUNT, "one slot per effect number");

void ProcessTick(Song& song) {
  const PatternCell* cells = CurrentRowCells(song);
  if (cells == nullptr) return;
  for (uint32_t i = 0; i < song.channelCount; ++i) {
    const PatternCell& cell = cells[i];
    Channel& c = song.channels[i];
    const Instrument& instrument = ChannelInstrument(song, c);
    Sample& sample = MappedSample(song, instrument, c.note);

    c.volumeDelta = 0;
    c.periodDelta = 0;
    c.updateFlags = 0;
    StepEnvelopes(c, instrument);
    if (c.keyOff) {
      c.fadeoutVolume = std::max(0, c.fadeoutVolume - instrument.fadeout);
      c.updateFlags |= UPDATE_VOLUME;
    }
    VolumeColumnTick(song, c, cell.volume);
    if (cell.effect < EFFECT_COUNT) {
      EffectContext context{&cell, &instrument, &sample, c.period, c.volume, c.panning, false};
      tickEffectHandlers[cell.effect](song, c, cell.parameter, context);
    }

    if (!song.sequenceOnly) UpdateChannelVoice(song, c, sample, instrument);
  }
}
