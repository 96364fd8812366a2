// Per-tick effects: everything that happens on the ticks of a row after the first.
#pragma once
#include "player/song.h"

enum ModulatorKind { MODULATOR_VIBRATO, MODULATOR_TREMOLO };

// Handles the ticks after the first of row `song.row` of order `song.order`.
void ProcessTick(Song& song);
int32_t WaveformValue(Channel& channel, ModulatorKind kind);
void StepVibrato(Channel& channel);
void StepTremolo(Channel& channel);
void StepTonePorta(Channel& channel);
void StepTremor(Channel& channel);
