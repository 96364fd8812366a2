/* The module player's whole C interface, as installed under include/execmusic/: the control
 * interface of the one live player (control.h), the sound outputs it plays into (output.h)
 * and offline rendering (song_render.h). Each header states its threading rules at its top.
 * Link with `pkg-config --libs execmusic`. */
#ifndef EXECMUSIC_EXECMUSIC_H
#define EXECMUSIC_EXECMUSIC_H

#include "control.h"
#include "output.h"
#include "song_render.h"

#endif
