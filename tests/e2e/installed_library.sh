#!/usr/bin/env bash
# The installed player library as another program sees it: `cmake --install` into a fresh
# prefix, then a C99 program built with nothing but `pkg-config --cflags --libs execmusic`
# opens a clock output, plays a module file and steers it, and renders another module
# offline, which must give the bits the installed xmrender writes. The README's example
# must build the same way.
# Usage: installed_library.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "$1" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
PLAYED=/usr/share/games/heroes/mod/menu.xm
RENDERED=/usr/share/games/vodovod/walk.xm
RUN=$(mktemp -d)
trap 'rm -rf "$RUN"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

PREFIX=$RUN/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$RUN/install.log" || fail "cmake --install failed"
for f in lib/libexecmusic.a lib/pkgconfig/execmusic.pc include/execmusic/execmusic.h \
  include/execmusic/control.h include/execmusic/output.h include/execmusic/song_render.h \
  bin/execmusic bin/xmrender; do
  [ -f "$PREFIX/$f" ] || fail "$f was not installed"
done
export PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig
CC=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_c() { # SOURCE OUTPUT
  # shellcheck disable=SC2046
  "$CC" -std=c99 -pedantic -Wall -Wextra -Werror "$1" -o "$2" \
    $(pkg-config --cflags --libs execmusic) || fail "$1 does not build against the installed library"
}

cat >"$RUN/client.c" <<'C'
#define _POSIX_C_SOURCE 199309L
#include <execmusic/execmusic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void Sleep(long ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}

static void Fail(const char* what) {
  fprintf(stderr, "client: %s\n", what);
  exit(1);
}

/* Polls for up to 10 s. */
#define WAIT_FOR(condition, what)                             \
  do {                                                        \
    int waited = 0;                                           \
    while (!(condition)) {                                    \
      if (++waited > 10000) Fail("timed out waiting: " what); \
      Sleep(1);                                               \
    }                                                         \
  } while (0)

int main(int argc, char** argv) {
  struct SoundBuffer* output;
  struct SongRender* render;
  static int16_t frames[240000 * 2];
  char error[256];
  uint32_t time;
  FILE* out;
  if (argc != 4) Fail("usage: client PLAYED.xm RENDERED.xm OUT.raw");

  output = OpenSoundOutput(SOUND_OUTPUT_CLOCK);
  if (output == NULL) Fail(SoundOutputError());
  if (PlaySong(argv[1], 0, SONG_FROM_FILE, output) <= 0) Fail("PlaySong failed");
  WAIT_FOR(GetPlayTime() > 300, "the playing time");
  WAIT_FOR(GetLevels() != 0, "levels");
  SetVolume(20);
  PauseSong();
  /* What was rendered ahead plays out; then the song stands still. */
  do {
    time = GetPlayTime();
    Sleep(400);
  } while (GetPlayTime() != time);
  WAIT_FOR(GetLevels() == 0, "silence while paused");
  ResumeSong();
  WAIT_FOR(GetPlayTime() > time, "the song to go on");
  JumpToOrder(3);
  WAIT_FOR(GetRowOrder() >> 16 == 3, "order 3 after the jump");
  printf("played \"%s\" to order %u row %u, %u ms\n", GetSongTitle(),
         (unsigned)(GetRowOrder() >> 16), (unsigned)(GetRowOrder() & 0xFFFF),
         (unsigned)GetPlayTime());
  CloseSoundOutput(output); /* stops the song first */
  if (GetSongTitle()[0] != '\0' || GetPlayTime() != 0) Fail("the song outlived its output");

  if (OpenSongRender("/nonexistent.xm", 0, SONG_FROM_FILE, error, sizeof error) != NULL ||
      error[0] == '\0')
    Fail("a missing file gave no reason");
  render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
  if (render == NULL) Fail(error);
  if (RenderSongFrames(render, frames, 240000) != 240000) Fail("the render ended early");
  CloseSongRender(render);
  out = fopen(argv[3], "wb");
  if (out == NULL || fwrite(frames, 4, 240000, out) != 240000 || fclose(out) != 0)
    Fail("cannot write the frames");
  return 0;
}
C
build_c "$RUN/client.c" "$RUN/client"
"$RUN/client" "$PLAYED" "$RENDERED" "$RUN/render.raw" || fail "the client failed"

"$PREFIX/bin/xmrender" "$RENDERED" -o "$RUN/xmrender.wav" -t 5 -q 2>/dev/null
tail -c +45 "$RUN/xmrender.wav" | head -c 960000 >"$RUN/xmrender.raw"
cmp -s "$RUN/render.raw" "$RUN/xmrender.raw" || fail "the offline render differs from xmrender's"

# The README's example: the first C block after its heading "Using the player from C".
sed -n '/^## Using the player from C/,$p' "$SOURCE/README.md" |
  sed -n '/^```c$/,/^```$/{/^```/d;p}' | sed '/^```/,$d' >"$RUN/readme_example.c"
[ -s "$RUN/readme_example.c" ] || fail "the README has no C example under \"Using the player from C\""
build_c "$RUN/readme_example.c" "$RUN/readme_example"
echo "the installed library builds and plays from C with pkg-config alone"
