// The volume column in two constant tables, one for tick 0 and one for the later ticks,
// indexed by the byte's high nibble; each handler gets the whole byte.
#include "player/volume_column.h"

#include <iterator>

#include "player/channel_steps.h"

namespace {

using VolumeColumnHandler = void (*)(const Song& song, Channel& channel, uint8_t volumeByte);

int32_t Low(uint8_t volumeByte) { return volumeByte & 15; }

void None(const Song&, Channel&, uint8_t) {}

// 0x10..0x50 set the volume 0..64; 0x51..0x5F do nothing.
void SetVolume(const Song&, Channel& c, uint8_t v) {
  if (v <= 0x50) c.volume = v - 16;
}

void VolumeDown(const Song& song, Channel& c, uint8_t v) {
  c.volume = SlidVolume(song, c.volume, -Low(v));
}
void VolumeUp(const Song& song, Channel& c, uint8_t v) {
  c.volume = SlidVolume(song, c.volume, Low(v));
}

// 6x and 7x on tick 0: the exact player slides on every tick of the row, tick 0 included;
// a tracker only on the later ticks (TrackerMode.VolumeSlideStopsAt64).
void SlideDownOnRowStart(const Song& song, Channel& c, uint8_t v) {
  if (!song.trackerMode) VolumeDown(song, c, v);
}
void SlideUpOnRowStart(const Song& song, Channel& c, uint8_t v) {
  if (!song.trackerMode) VolumeUp(song, c, v);
}

void VibratoSpeed(const Song&, Channel& c, uint8_t v) {
  c.vibrato.speed = static_cast<uint8_t>(Low(v));
}
void VibratoDepth(const Song&, Channel& c, uint8_t v) {
  c.vibrato.depth = static_cast<int8_t>(Low(v));
}

void SetPanning(const Song&, Channel& c, uint8_t v) {
  c.panning = 16 * Low(v);
  c.updateFlags |= UPDATE_PANNING;
}

void PanningLeft(const Song&, Channel& c, uint8_t v) {
  c.panning = Sub32(c.panning, Low(v));
  c.updateFlags |= UPDATE_PANNING;
}

void PanningRight(const Song&, Channel& c, uint8_t v) {
  c.panning = Add32(c.panning, Low(v));
  c.updateFlags |= UPDATE_PANNING;
}

// Tone portamento towards the cell's note, which does not start.
void TonePorta(const Song&, Channel& c, uint8_t v) {
  if (Low(v) != 0) c.tonePorta.speed = static_cast<uint8_t>(16 * Low(v));
  c.updateFlags &= ~UPDATE_TRIGGER;
  c.tonePorta.target = c.notePeriod;
}

// Later ticks.

void SlideDown(const Song& song, Channel& c, uint8_t v) {
  VolumeDown(song, c, v);
  c.updateFlags |= UPDATE_VOLUME;
}

void SlideUp(const Song& song, Channel& c, uint8_t v) {
  VolumeUp(song, c, v);
  c.updateFlags |= UPDATE_VOLUME;
}

void Vibrato(const Song& song, Channel& c, uint8_t v) {
  VibratoDepth(song, c, v);
  StepVibrato(c);
}

void TonePortaStep(const Song&, Channel& c, uint8_t) { StepTonePorta(c); }

const VolumeColumnHandler rowVolumeColumnHandlers[] = {
    None,                 // 0x: nothing
    SetVolume,            // 1x
    SetVolume,            // 2x
    SetVolume,            // 3x
    SetVolume,            // 4x
    SetVolume,            // 5x: 50 only
    SlideDownOnRowStart,  // 6x slide down: again on later ticks
    SlideUpOnRowStart,    // 7x slide up: again on later ticks
    VolumeDown,           // 8x fine slide down
    VolumeUp,             // 9x fine slide up
    VibratoSpeed,         // Ax
    VibratoDepth,         // Bx
    SetPanning,           // Cx
    PanningLeft,          // Dx
    PanningRight,         // Ex
    TonePorta,            // Fx
};
static_assert(std::size(rowVolumeColumnHandlers) == 16, "one slot per high nibble");

const VolumeColumnHandler tickVolumeColumnHandlers[] = {
    None,           // 0x
    None,           // 1x set volume: tick 0 only
    None,           // 2x
    None,           // 3x
    None,           // 4x
    None,           // 5x
    SlideDown,      // 6x
    SlideUp,        // 7x
    None,           // 8x fine slide down: tick 0 only
    None,           // 9x fine slide up: tick 0 only
    None,           // Ax vibrato speed: tick 0 only
    Vibrato,        // Bx vibrato with this depth
    None,           // Cx set panning: tick 0 only
    PanningLeft,    // Dx
    PanningRight,   // Ex
    TonePortaStep,  // Fx
};
static_assert(std::size(tickVolumeColumnHandlers) == 16, "one slot per high nibble");

}  // namespace

void ApplyVolumeColumn(const Song& song, Channel& c, uint8_t v) {
  rowVolumeColumnHandlers[v >> 4](song, c, v);
}

void VolumeColumnTick(const Song& song, Channel& c, uint8_t v) {
  tickVolumeColumnHandlers[v >> 4](song, c, v);
}
