#!/usr/bin/env bash
# The installed player library as another program sees it: `cmake --install` into a fresh
# prefix, then a C99 program built with nothing but pkg-config, once against the shared
# library (execmusic) and once against the static one (execmusic-static), opens a clock
# output, plays a module file and steers it, and renders another module offline, which must
# give the bits the installed xmrender writes. The program defines names the library uses
# inside (volumeTable, thePlayer, soundFormat, ProcessRow), which must not meet the
# library's: neither library defines a global name but the interface's headers declare.
# The README's example must build the same way.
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
for f in lib/libexecmusic.a lib/libexecmusic.so lib/pkgconfig/execmusic.pc lib/pkgconfig/execmusic-static.pc \
  include/execmusic/execmusic.h include/execmusic/control.h include/execmusic/output.h \
  include/execmusic/song_render.h; do
  [ -e "$PREFIX/$f" ] || fail "$f was not installed"
done
# The program and the tools for users, nothing else.
installed=$(cd "$PREFIX/bin" && ls | tr '\n' ' ')
[ "$installed" = "execmusic patchtool songbuild xmplayer xmrender " ] || fail "bin/ holds: $installed"
soname=$(objdump -p "$PREFIX/lib/libexecmusic.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libexecmusic.so.1" ] || fail "the shared library's SONAME is '$soname'"
[ -e "$PREFIX/lib/$soname" ] || fail "no $soname installed"
export PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig
version=$(sed -n 's/^#define EXECMUSIC_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$PREFIX/include/execmusic/execmusic.h" | paste -sd.)
[ "$(pkg-config --modversion execmusic)" = "$version" ] || fail "pkg-config's version is not $version"
for tool in xmrender xmplayer patchtool songbuild; do
  [ "$("$PREFIX/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version: $("$PREFIX/bin/$tool" --version 2>&1)"
done
# The audio libraries' flags are the library's own.
for pc in execmusic execmusic-static; do
  cflags=$(pkg-config --cflags "$pc" | xargs)
  [ "$cflags" = "-I$PREFIX/lib/pkgconfig/../../include" ] || fail "pkg-config --cflags $pc gives: $cflags"
done

# Every global name the libraries define is one the headers declare, and each is defined.
# Weak definitions of the standard library's own templates are the only others: a program
# that has them too keeps one copy, as with any C++ code.
sed -e 's:/\*.*\*/::' "$PREFIX"/include/execmusic/*.h | grep -oE '\b[A-Z][A-Za-z0-9_]*\(' | tr -d '(' |
  sort -u >"$RUN/interface"
for lib in libexecmusic.a libexecmusic.so; do
  flags=(-g --defined-only)
  [ "$lib" = libexecmusic.so ] && flags=(-D --defined-only)
  nm "${flags[@]}" "$PREFIX/lib/$lib" | awk 'NF == 3 { print $2, $3 }' >"$RUN/globals"
  awk '{ print $2 }' "$RUN/globals" | sort -u >"$RUN/names"
  missing=$(comm -23 "$RUN/interface" "$RUN/names")
  [ -z "$missing" ] || fail "$lib does not define: $missing"
  others=$(awk '{ print $2 }' "$RUN/globals" | sort -u | comm -13 "$RUN/interface" - |
    while read -r name; do
      kind=$(awk -v n="$name" '$2 == n { print $1; exit }' "$RUN/globals")
      plain=$(c++filt "$name")
      case "$kind:$plain" in
        [WVu]:std::* | [WVu]:"typeinfo for std::"* | [WVu]:"typeinfo name for std::"* | [WVu]:"vtable for std::"*) ;;
        *) echo "$kind $plain" ;;
      esac
    done)
  [ -z "$others" ] || fail "$lib defines global names outside the interface:
$others"
done
echo "the libraries define $(wc -l <"$RUN/interface") interface names and no other global name"

CC=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
build_c() { # SOURCE OUTPUT [PACKAGE]
  # shellcheck disable=SC2046
  "$CC" -std=c99 -pedantic -Wall -Wextra -Werror "$1" -o "$2" \
    $(pkg-config --cflags --libs "${3:-execmusic}") || fail "$1 does not build against the installed library (${3:-execmusic})"
}
export LD_LIBRARY_PATH=$PREFIX/lib

cat >"$RUN/client.c" <<'C'
#define _POSIX_C_SOURCE 199309L
#include <execmusic/execmusic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Names the library uses inside: this program's own, which must not meet the library's. */
unsigned volumeTable[26];
int thePlayer = 7;
const char* soundFormat = "mine";
int ProcessRow(int row) { return row + thePlayer; }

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
  if (argc != 5) Fail("usage: client PLAYED.xm RENDERED.xm OUT.raw VERSION");
  if (strcmp(ExecMusicVersion(), argv[4]) != 0) Fail("ExecMusicVersion() is not the headers' version");
  if (ProcessRow(1) != 8 || strcmp(soundFormat, "mine") != 0) Fail("the program's own names were changed");

  output = OpenSoundOutput(SOUND_OUTPUT_CLOCK);
  if (output == NULL) Fail(SoundOutputError());
  if (PlaySong(argv[1], 0, SONG_FROM_FILE, output) <= 0) Fail("PlaySong failed");
  WAIT_FOR(GetPlayTime() > 300, "the playing time");
  WAIT_FOR(GetLevels() != 0, "levels");
  if (LevelMeterCells(32768, 10) != 10 || LevelMeterCells(3277, 10) != 7 || LevelMeterCells(0, 10) != 0)
    Fail("the level meter's scale");
  SetVolume(25);
  /* Full volume is audible, whatever this program's volumeTable holds. */
  volumeTable[25] = 0;
  time = GetPlayTime();
  WAIT_FOR(GetPlayTime() > time + 400, "blocks rendered after the volume was set");
  if (GetLevels() == 0) Fail("silence at full volume");
  if (PlaySong("/nonexistent.xm", 0, SONG_FROM_FILE, output) != -1 || strstr(PlaySongError(), "/nonexistent.xm") == NULL)
    Fail("a missing file gave no reason");
  if (PlaySong(argv[1], 0, SONG_FROM_FILE, output) <= 0) Fail(PlaySongError());
  WAIT_FOR(GetPlayTime() > 300, "the playing time after the restart");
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
  time = GetPlayTime() + 20000;
  if (SeekSong(time) != 0) Fail("the seek was refused");
  WAIT_FOR(GetPlayTime() >= time && GetPlayTime() < time + 1000, "the time after the seek");
  printf("played \"%s\" to order %u row %u, %u ms\n", GetSongTitle(),
         (unsigned)(GetRowOrder() >> 16), (unsigned)(GetRowOrder() & 0xFFFF),
         (unsigned)GetPlayTime());
  CloseSoundOutput(output); /* stops the song first */
  if (GetSongState() != SONG_STATE_STOPPED || GetSongTitle()[0] != '\0' || GetPlayTime() != 0)
    Fail("the song outlived its output");
  if (SeekSong(0) != -1) Fail("a seek with no song playing was taken");

  if (OpenSongRender("/nonexistent.xm", 0, SONG_FROM_FILE, error, sizeof error) != NULL ||
      error[0] == '\0')
    Fail("a missing file gave no reason");
  render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
  if (render == NULL) Fail(error);
  if (RenderSongFrames(render, frames, 240000) != 240000) Fail("the render ended early");
  CloseSongRender(render);

  /* The render as a player: information, seek, volume, jump, position, levels, rate, floats. */
  {
    struct SongInfo info;
    static float floats[4800 * 2];
    static int16_t again[4800 * 2];
    render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
    if (render == NULL || GetSongRenderInfo(render, &info) != 0) Fail("no information");
    if (info.durationMs < 5000 || info.songLength == 0 || info.channels == 0 || info.missingBytes != 0)
      Fail("implausible information");
    if (SeekSongRender(render, 4000) != 0 || SongRenderPositionMs(render) != 4000) Fail("the seek failed");
    if (RenderSongFramesFloat(render, floats, 4800) != 4800) Fail("no float frames");
    if (SeekSongRender(render, 4000) != 0 || RenderSongFrames(render, again, 4800) != 4800) Fail("no frames");
    if (floats[1000] != again[1000] / 32768.0f || again[1000] != frames[2 * 192000 + 1000])
      Fail("the seek or the float frames differ from the plain render");
    if (SongRenderLevels(render) == 0) Fail("no levels");
    SetSongRenderVolume(render, 0);
    JumpSongRenderToOrder(render, 1);
    RenderSongFrames(render, again, 4800);
    if (SongRenderLevels(render) != 0) Fail("sound at volume 0");
    CloseSongRender(render);
    /* Loops: one extra pass reaches past the song's duration, a song played once does not. */
    render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
    if (render == NULL || SeekSongRender(render, info.durationMs + 1000) != -1) Fail("a seek past the end worked");
    CloseSongRender(render);
    render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
    if (render == NULL || SetSongRenderLoops(render, 1) != 0 || SeekSongRender(render, info.durationMs + 1000) != 0)
      Fail("no second pass");
    CloseSongRender(render);
    render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
    if (render == NULL || SetSongRenderLoops(render, SONG_RENDER_LOOP_FOREVER) != 0 ||
        SeekSongRender(render, 3 * info.durationMs) != 0)
      Fail("no endless loop");
    CloseSongRender(render);
    render = OpenSongRender(argv[2], 0, SONG_FROM_FILE | SONG_NO_LOOP, error, sizeof error);
    if (render == NULL || SetSongRenderRate(render, 44100) != 0) Fail("no 44100 Hz");
    if (RenderSongFramesFloat(render, floats, 4410) != 4410 || SongRenderPositionMs(render) != 100)
      Fail("not 44100 Hz");
    CloseSongRender(render);
  }
  out = fopen(argv[3], "wb");
  if (out == NULL || fwrite(frames, 4, 240000, out) != 240000 || fclose(out) != 0)
    Fail("cannot write the frames");
  return 0;
}
C
"$PREFIX/bin/xmrender" "$RENDERED" -o "$RUN/xmrender.wav" -t 5 -q 2>/dev/null
tail -c +45 "$RUN/xmrender.wav" | head -c 960000 >"$RUN/xmrender.raw"
for pc in execmusic execmusic-static; do
  build_c "$RUN/client.c" "$RUN/client_$pc" "$pc"
  "$RUN/client_$pc" "$PLAYED" "$RENDERED" "$RUN/render.raw" "$version" || fail "the client ($pc) failed"
  cmp -s "$RUN/render.raw" "$RUN/xmrender.raw" || fail "the offline render ($pc) differs from xmrender's"
done
shared_uses=$(ldd "$RUN/client_execmusic")
static_uses=$(ldd "$RUN/client_execmusic-static")
grep -q "libexecmusic.so.1 => $PREFIX/lib/" <<<"$shared_uses" || fail "the client does not use the shared library: $shared_uses"
grep -q libexecmusic <<<"$static_uses" && fail "the static client uses the shared library"

# The README's examples: the C blocks after its heading "Using the player from C". The first
# is a whole program (the live player); the second, the pull renderer in an audio callback,
# gets a main that opens the render at 44100 Hz and calls the callback until the song ends.
readme_block() { # N: the Nth C block
  awk -v want="$1" '/^## Using the player from C/ { s = 1 }
    s && /^```c$/ { n++; inside = 1; next }
    inside && /^```$/ { inside = 0; next }
    inside && n == want { print }' "$SOURCE/README.md"
}
readme_block 1 >"$RUN/readme_example.c"
[ -s "$RUN/readme_example.c" ] || fail "the README has no C example under \"Using the player from C\""
build_c "$RUN/readme_example.c" "$RUN/readme_example"
{
  echo '#include <execmusic/execmusic.h>'
  echo '#include <stdio.h>'
  readme_block 2
  cat <<'C'
int main(int argc, char** argv) {
  static float frames[2 * 441];
  unsigned long calls = 0;
  if (argc < 2 || OpenMusic(argv[1], 44100) < 0) return 1;
  while (SongRenderPositionMs(music) < 3000 && calls < 1000) FillAudio(frames, 441), ++calls;
  printf("%lu calls\n", calls);
  CloseSongRender(music);
  return calls == 300 ? 0 : 1;
}
C
} >"$RUN/readme_callback.c"
[ "$(wc -l <"$RUN/readme_callback.c")" -gt 12 ] || fail "the README has no pull renderer example"
build_c "$RUN/readme_callback.c" "$RUN/readme_callback"
"$RUN/readme_callback" "$RENDERED" >"$RUN/callback.txt" || fail "the README's callback example did not play: $(cat "$RUN/callback.txt")"
echo "the installed library builds and plays from C with pkg-config alone"
