// The master volume table.
#include "player/player_state.h"

// 32768 x 10^(-(25 - i) / 10), rounded, except index 0, which is 1 (silent but set).
const uint16_t volumeTable[VOLUME_STEPS] = {
    1,    130,  164,  207,  260,  328,  413,  519,   654,   823,   1036,  1305,  1642,
    2068, 2603, 3277, 4125, 5193, 6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768};
