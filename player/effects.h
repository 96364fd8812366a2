// The effect column's effects by number, what their handlers see of the row, and the two
// constant tables through which every effect runs: one for tick 0 (player/row_effects.cpp)
// and one for the later ticks (player/tick_effects.cpp). Nothing else decides which
// effect runs.
#pragma once
#include <cstdint>

#include "player/song.h"

// Effect numbers as stored: 0..9, then the letters A = 10 .. X = 33. The numbers without
// a name (I, J, M, N, O, Q, S, U, V, W) have empty slots in both tables; numbers from
// EFFECT_COUNT on have none and do nothing.
enum Effect : uint8_t {
  EFFECT_ARPEGGIO = 0,
  EFFECT_PORTA_UP = 1,
  EFFECT_PORTA_DOWN = 2,
  EFFECT_TONE_PORTA = 3,
  EFFECT_VIBRATO = 4,
  EFFECT_TONE_PORTA_VOLUME_SLIDE = 5,
  EFFECT_VIBRATO_VOLUME_SLIDE = 6,
  EFFECT_TREMOLO = 7,
  EFFECT_SET_PANNING = 8,
  EFFECT_SAMPLE_OFFSET = 9,
  EFFECT_VOLUME_SLIDE = 10,         // A
  EFFECT_POSITION_JUMP = 11,        // B
  EFFECT_SET_VOLUME = 12,           // C
  EFFECT_PATTERN_BREAK = 13,        // D
  EFFECT_EXTENDED = 14,             // E: the parameter's high nibble picks the effect
  EFFECT_SET_SPEED_TEMPO = 15,      // F
  EFFECT_SET_GLOBAL_VOLUME = 16,    // G
  EFFECT_GLOBAL_VOLUME_SLIDE = 17,  // H
  EFFECT_KEY_OFF = 20,              // K
  EFFECT_ENVELOPE_POSITION = 21,    // L
  EFFECT_PANNING_SLIDE = 25,        // P
  EFFECT_MULTI_RETRIG = 27,         // R
  EFFECT_TREMOR = 29,               // T
  EFFECT_EXTRA_FINE_PORTA = 33,     // X
  EFFECT_COUNT = 34,
};

// Effects 3 and 5 slide towards the cell's note instead of starting it.
constexpr bool IsTonePorta(uint8_t effect) {
  return effect == EFFECT_TONE_PORTA || effect == EFFECT_TONE_PORTA_VOLUME_SLIDE;
}

// Key off at a tick (Kxx). The exact player releases the note on tick 0 whatever xx is; a
// tracker releases it on tick xx (the later-tick handler of K), and never when xx is at or
// beyond the row's ticks. K00 releases on tick 0 in both modes.
inline bool KeyOffOnRowStart(const Song& song, const PatternCell& cell) {
  if (cell.effect != EFFECT_KEY_OFF) return false;
  return !song.trackerMode || cell.parameter == 0;
}

// What an effect handler sees of its row besides the song and the channel.
struct EffectContext {
  const PatternCell* cell;
  const Instrument* instrument;  // the channel's Instrument
  Sample* sample;                // the row's Sample (effect E5 writes its finetune)
  int32_t period;                // tick 0: period, volume and panning from before the cell
  int32_t volume;
  int32_t panning;
  bool positionJump;  // tick 0: shared by all channels of the row, set by effect B
};

// An effect handler, on tick 0 or a later tick: the parameter is the cell's, or for the
// extended (E) effects its low nibble.
using EffectHandler = void (*)(Song& song, Channel& channel, uint8_t parameter,
                               EffectContext& context);

extern const EffectHandler rowEffectHandlers[EFFECT_COUNT];
extern const EffectHandler tickEffectHandlers[EFFECT_COUNT];
