#!/usr/bin/env bash
# The player's control interface used from C: a C99 program that includes the header,
# compiled with every warning as an error, linked with the player's libraries and run.
# Usage: control_from_c.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
RUN=$(mktemp -d)
trap 'rm -rf "$RUN"' EXIT
CC=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
CXX=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")

cat >"$RUN/client.c" <<'C'
#include <stdio.h>
#include <string.h>

#include "execmusic/control.h"

static int failures = 0;
#define CHECK(condition)                                  \
  do {                                                    \
    if (!(condition)) {                                   \
      fprintf(stderr, "failed: %s\n", #condition);        \
      ++failures;                                         \
    }                                                     \
  } while (0)

int main(void) {
  struct SoundBuffer* none = NULL;
  CHECK(SONG_FROM_RESOURCE == 0 && SONG_FROM_MEMORY == 1 && SONG_FROM_FILE == 2);
  CHECK(SONG_NO_LOOP == 8 && SONG_SUSPENDED == 16);
  CHECK(StopSong() == -1);
  PlaySong(NULL, 0, 0, none);
  CHECK(PlaySong("/nonexistent/song.xm", 0, SONG_FROM_FILE | SONG_NO_LOOP, none) == -1);
  PauseSong();
  ResumeSong();
  SetVolume(3);
  JumpToOrder(2);
  CHECK(GetLevels() == 0);
  CHECK(GetRowOrder() == 0);
  CHECK(GetPlayTime() == 0);
  CHECK(strcmp(GetSongTitle(), "") == 0);
  return failures == 0 ? 0 : 1;
}
C
"$CC" -std=c99 -pedantic -Wall -Wextra -Werror -I"$SOURCE/include" -c "$RUN/client.c" -o "$RUN/client.o"
"$CXX" "$RUN/client.o" "$BUILD/player/libplayer.a" "$BUILD/platform/libplatform.a" -pthread \
  -o "$RUN/client"
"$RUN/client"
echo "the control interface compiles, links and runs from C"
