// Tick-0 effect handlers. Most only store a nonzero parameter in the channel's memory so
// that a later parameter of 0 repeats it; the fine slides, set volume and set panning act
// at once; B, D, E6, EE and F steer the sequencer through nextOrder, nextRow,
// patternDelay, speed and samplesPerTick.
#include "player/row_effects.h"

#include <algorithm>
#include <iterator>

#include "player/channel_steps.h"
#include "player/effects.h"

namespace {

uint8_t High(uint8_t parameter) { return parameter >> 4; }
uint8_t Low(uint8_t parameter) { return parameter & 15; }

void None(Song&, Channel&, uint8_t, EffectContext&) {}

// Portamento up and down share one memory.
void PortaSpeed(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) c.porta.speed = p;
}

// Tone portamento: slide from the current period towards the cell's note, which does not
// start.
void TonePorta(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) c.tonePorta.speed = p;
  c.tonePorta.target = c.notePeriod;
  c.updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
}

void Vibrato(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (High(p)) c.vibrato.speed = High(p);
  if (Low(p)) c.vibrato.depth = static_cast<int8_t>(Low(p));
  StepVibrato(c);
}

void TonePortaVolumeSlide(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) c.volumeSlide.speed = p;
  c.tonePorta.target = c.notePeriod;
  c.updateFlags &= ~(UPDATE_TRIGGER | UPDATE_FREQUENCY);
}

void VibratoVolumeSlide(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) c.volumeSlide.speed = p;
  StepVibrato(c);
}

void Tremolo(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (High(p)) c.tremolo.speed = High(p);
  if (Low(p)) c.tremolo.depth = static_cast<int8_t>(Low(p));
}

void SetPanning(Song&, Channel& c, uint8_t p, EffectContext&) {
  c.panning = p;
  c.updateFlags |= UPDATE_PANNING;
}

// Sample offset: the next note starts p x 256 frames in. An offset at or past the loop
// end (the length for a sample without loop) starts no note and restarts whatever the
// channel's voice plays from its first frame.
void SampleOffset(Song&, Channel& c, uint8_t p, EffectContext& context) {
  if (p) c.sampleOffset = p * 256u;
  const Sample& s = *context.sample;
  Voice& voice = *c.voice;
  if (c.sampleOffset >= s.loopStart + s.loopLength) {
    c.updateFlags &= ~UPDATE_TRIGGER;
    voice.position = 0;
    voice.positionFraction = 0;
    voice.startOffset = 0;
  } else {
    voice.startOffset = c.sampleOffset;
  }
}

void VolumeSlide(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) c.volumeSlide.speed = p;
}

// A jump past the last order goes to order 0.
void PositionJump(Song& song, Channel&, uint8_t p, EffectContext& context) {
  song.nextRow = 0;
  song.nextOrder = p >= song.songLength ? 0 : p;
  context.positionJump = true;
}

void SetVolume(Song&, Channel& c, uint8_t p, EffectContext&) { c.volume = p; }

// Pattern break: the parameter is read as two decimal digits (D1F is row 25). Within a
// row, a position jump in an earlier channel keeps its order.
void PatternBreak(Song& song, Channel&, uint8_t p, EffectContext& context) {
  song.nextRow = 10 * High(p) + Low(p);
  if (!context.positionJump) {
    const uint32_t next = song.order + 1;
    song.nextOrder = next >= song.songLength ? 0 : static_cast<int32_t>(next);
  }
}

// Speed 0 is kept: every tick then starts a row.
void SetSpeedTempo(Song& song, Channel&, uint8_t p, EffectContext&) {
  if (p < 32)
    song.speed = p;
  else
    SetBpm(song, p);
}

void SetGlobalVolume(Song& song, Channel&, uint8_t p, EffectContext&) { song.globalVolume = p; }

void GlobalVolumeSlide(Song& song, Channel&, uint8_t p, EffectContext&) {
  if (p) song.globalVolumeSlide = p;  // one memory for all channels
}

void EnvelopePosition(Song&, Channel& c, uint8_t p, EffectContext& context) {
  SetEnvelopePosition(c, *context.instrument, p);
}

void PanningSlide(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p == 0) return;
  c.panningSlide = p;
  c.updateFlags |= UPDATE_PANNING;
}

void MultiRetrig(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p == 0) return;
  c.retrig.volume = High(p);
  c.retrig.interval = Low(p);
}

void Tremor(Song&, Channel& c, uint8_t p, EffectContext&) {
  if (p) {
    c.tremor.on = High(p);
    c.tremor.off = Low(p);
  }
  StepTremor(c);
}

void ExtraFinePorta(Song&, Channel& c, uint8_t p, EffectContext&) {
  const uint8_t y = Low(p);
  if (High(p) == 1) {
    if (y) c.porta.extraFineUp = y;
    c.period = Sub32(c.period, c.porta.extraFineUp);
  } else if (High(p) == 2) {
    if (y) c.porta.extraFineDown = y;
    c.period = Add32(c.period, c.porta.extraFineDown);
  }
}

// Extended effects: the argument is the parameter's low nibble y.

void FinePortaUp(Song&, Channel& c, uint8_t y, EffectContext&) {
  if (y) c.porta.fineUp = y;
  c.period = Sub32(c.period, 4 * c.porta.fineUp);
}

void FinePortaDown(Song&, Channel& c, uint8_t y, EffectContext&) {
  if (y) c.porta.fineDown = y;
  c.period = Add32(c.period, 4 * c.porta.fineDown);
}

void VibratoControl(Song&, Channel& c, uint8_t y, EffectContext&) {
  c.waveControl = static_cast<uint8_t>((c.waveControl & 0xF0) + y);
}

// Written into the sample itself: later notes of that sample in every channel take it;
// the note of the same cell already has its period.
void SetFinetune(Song&, Channel&, uint8_t y, EffectContext& context) {
  context.sample->finetune = static_cast<int8_t>(y);
}

void PatternLoop(Song& song, Channel& c, uint8_t y, EffectContext&) {
  PatternLoopState& loop = c.patternLoop;
  if (y == 0) {
    loop.row = static_cast<int32_t>(song.row);
    return;
  }
  if (loop.count == 0)
    loop.count = y;
  else
    loop.count -= 1;
  if (loop.count != 0) song.nextRow = loop.row;
}

void TremoloControl(Song&, Channel& c, uint8_t y, EffectContext&) {
  c.waveControl = static_cast<uint8_t>((c.waveControl & 0x0F) + 16 * y);
}

void SetPanningCoarse(Song&, Channel& c, uint8_t y, EffectContext&) {
  c.panning = 16 * y;
  c.updateFlags |= UPDATE_PANNING;
}

// The memory is signed: EA stores -y, EB +y, and a parameter of 0 repeats either (so EB0
// after EA3 slides up: FineVolumeSlide.MemoryIsSigned).
void FineVolumeSlideUp(Song& song, Channel& c, uint8_t y, EffectContext&) {
  if (y) c.volumeSlide.fine = static_cast<int8_t>(-y);
  c.volume = SlidVolume(song, c.volume, -c.volumeSlide.fine);
}

void FineVolumeSlideDown(Song& song, Channel& c, uint8_t y, EffectContext&) {
  if (y) c.volumeSlide.fine = static_cast<int8_t>(y);
  c.volume = SlidVolume(song, c.volume, -c.volumeSlide.fine);
}

// Note delay: the cell has been applied in full; take back what the voice would hear on
// this tick. The note starts on tick y.
void NoteDelay(Song&, Channel& c, uint8_t, EffectContext& context) {
  c.period = context.period;
  c.volume = context.volume;
  c.panning = context.panning;
  c.updateFlags = 0;
}

void PatternDelay(Song& song, Channel&, uint8_t y, EffectContext&) {
  song.patternDelay = y * song.speed;
}

const EffectHandler extendedRowEffectHandlers[] = {
    None,                 // E0 unused
    FinePortaUp,          // E1
    FinePortaDown,        // E2
    None,                 // E3 glissando control: not supported
    VibratoControl,       // E4
    SetFinetune,          // E5
    PatternLoop,          // E6
    TremoloControl,       // E7
    SetPanningCoarse,     // E8
    None,                 // E9 retrig: later ticks only
    FineVolumeSlideUp,    // EA
    FineVolumeSlideDown,  // EB
    None,                 // EC note cut: later ticks only
    NoteDelay,            // ED
    PatternDelay,         // EE
    None,                 // EF unused
};
static_assert(std::size(extendedRowEffectHandlers) == 16, "one slot per high nibble");

void Extended(Song& song, Channel& c, uint8_t p, EffectContext& context) {
  extendedRowEffectHandlers[High(p)](song, c, Low(p), context);
}

}  // namespace

const EffectHandler rowEffectHandlers[] = {
    None,                  // 0 arpeggio: tick 0 plays the base note
    PortaSpeed,            // 1
    PortaSpeed,            // 2
    TonePorta,             // 3
    Vibrato,               // 4
    TonePortaVolumeSlide,  // 5
    VibratoVolumeSlide,    // 6
    Tremolo,               // 7
    SetPanning,            // 8
    SampleOffset,          // 9
    VolumeSlide,           // A
    PositionJump,          // B
    SetVolume,             // C
    PatternBreak,          // D
    Extended,              // E: by the parameter's high nibble, below
    SetSpeedTempo,         // F
    SetGlobalVolume,       // G
    GlobalVolumeSlide,     // H
    None,                  // I unused
    None,                  // J unused
    None,                  // K key off: row processing releases the note itself
    EnvelopePosition,      // L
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
    ExtraFinePorta,        // X
};
static_assert(std::size(rowEffectHandlers) == EFFECT_COUNT, "one slot per effect number");

// Only the volume envelope moves, and only when it is on. Counts above 12 count as 12.
void SetEnvelopePosition(Channel& c, const Instrument& instrument, uint8_t position) {
  const Envelope& envelope = instrument.volumeEnvelope;
  if (!(envelope.flags & ENVELOPE_ON)) return;
  const int count = std::min<int>(envelope.pointCount, ENVELOPE_POINTS);
  const EnvelopePoint* points = envelope.points;
  EnvelopeState& e = c.volumeEnvelope;
  int i = 0;
  while (i + 1 < count && position > points[i + 1].x) ++i;
  if (i + 1 >= count) {  // past the last point: the envelope is finished there
    e.point = count - 1;
    e.done = 1;
    e.level = points[std::max(count - 1, 0)].y;
    return;
  }
  e.done = 0;
  e.tick = position;
  const int32_t slope = EnvelopeSlope(points[i], points[i + 1]);
  e.slope = slope;
  e.value = Add32(Mul32(position - points[i].x, slope), Mul32(points[i].y, 65536));
  e.level = static_cast<int32_t>(static_cast<uint32_t>(e.value) >> 16);
  e.point = i + 1;
}
