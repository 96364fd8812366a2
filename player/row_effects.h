// The tick-0 half of the effect column: one handler per effect number, and one per x for
// the extended (E) effects, in constant tables; plus the envelope positioning of effect L.
#pragma once
#include <cstdint>
#include "player/row.h"

// A tick-0 handler: the channel, the cell's parameter and the row context.
using RowEffectHandler = void (*)(Song& song, Channel& channel, uint8_t parameter,
                                  RowContext& context);

// Effects 0..33 have a tick-0 slot; higher effect numbers have none.
constexpr uint8_t LAST_ROW_EFFECT = 33;
extern const RowEffectHandler rowEffectHandlers[LAST_ROW_EFFECT + 1];
// Extended effects E0..EF at tick 0, by the parameter's high nibble.
extern const RowEffectHandler extendedRowEffectHandlers[16];

// Moves the volume envelope of `channel` to tick `position` (effect L).
void SetEnvelopePosition(Channel& channel, const Instrument& instrument, uint8_t position);
