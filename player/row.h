// Row processing on tick 0, the period conventions and the envelope stepper.
#pragma once
#include <cstdint>
#include "player/song.h"

enum EnvelopeKind { ENVELOPE_VOLUME, ENVELOPE_PANNING };

// Handles the row `song.row` of order `song.order` for every channel (tick 0).
void ProcessRow(Song& song);
// One envelope step of `channel` for the given envelope of `instrument`.
void StepEnvelope(Channel& channel, const Instrument& instrument, EnvelopeKind kind);
// The Amiga period of real note r with the sample's finetune.
int32_t AmigaPeriod(int32_t realNote, const Sample& sample);
// Tick-0 meaning of a volume-column byte.
void ApplyVolumeColumn(Channel& channel, uint8_t volumeByte);
