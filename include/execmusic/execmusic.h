/* The module player's whole C interface, as installed under include/execmusic/: the control
 * interface of the one live player (control.h), the sound outputs it plays into (output.h)
 * and offline rendering (song_render.h). Each header states its threading rules at its top.
 * Link with `pkg-config --libs execmusic`. */
#ifndef EXECMUSIC_EXECMUSIC_H
#define EXECMUSIC_EXECMUSIC_H

/* The library's version: these numbers at build time, ExecMusicVersion() at run time. */
#define EXECMUSIC_VERSION_MAJOR 1
#define EXECMUSIC_VERSION_MINOR 2
#define EXECMUSIC_VERSION_PATCH 0

#include "api.h"
#include "control.h"
#include "output.h"
#include "song_render.h"

EXECMUSIC_BEGIN_DECLS

/* The version of the library the program runs with, as "MAJOR.MINOR.PATCH". */
const char* ExecMusicVersion(void);

EXECMUSIC_END_DECLS

#endif
