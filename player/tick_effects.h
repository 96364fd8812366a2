// Per-tick effects: everything that happens on the ticks of a row after the first.
#pragma once
#include "player/song.h"

// Handles the ticks after the first of row `song.row` of order `song.order`.
void ProcessTick(Song& song);
// One step of the vibrato (periodDelta) or the tremolo (volumeDelta), in the shape of the
// waveControl nibble of each.
void StepVibrato(Channel& channel);
void StepTremolo(Channel& channel);
void StepTonePorta(Channel& channel);
void StepTremor(Channel& channel);
