// Channel-to-voice update: carries a channel's period, volume and panning into its voice.
#pragma once
#include "player/song.h"

// The last step for every channel on every tick. `sample` and `instrument` are the row's
// (those of the channel's current note and instrument).
void UpdateChannelVoice(Song& song, Channel& channel, const Sample& sample,
                        const Instrument& instrument);
