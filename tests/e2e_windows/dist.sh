#!/usr/bin/env bash
# What `./run dist` hands out, for our song and for a song folder made here from a tracker's
# module (a corpus module, two of its samples made by our Patches): the command checks the
# song and makes the Windows program, the page and their zips; the program taken out of its
# zip, alone in a folder, starts under Wine, shows its window with the song's caption and
# plays. The small build's code computes the bits the tested build computes: songhash built
# as the program was prints what it prints on this machine.
#   dist.sh BUILD  (a Windows build whose HOST_BUILD_DIR holds songhash and appcheck)
BUILD=$1
SRC=$(cd "$(dirname "$0")/../.." && pwd)
E2E_PROGRAM=no
source "$SRC/tests/e2e/common.bash"
WINE_RUN=$SRC/cmake/wine-run.sh
HOST_BUILD=$(sed -n 's/^HOST_BUILD_DIR:PATH=//p' "$BUILD/CMakeCache.txt")
SONGHASH=$HOST_BUILD/tools/songhash/songhash
CHECK=$HOST_BUILD/tests/e2e/appcheck
MODULE=/usr/share/games/vodovod/flow.xm
[ -x "$SONGHASH" ] && [ -x "$CHECK" ] || fail "no songhash and appcheck for this machine in $HOST_BUILD"
[ -f "$MODULE" ] || { echo "skipped: $MODULE is not installed (./run's packages)"; exit 77; }

export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
PREFIX=$WINEPREFIX
WINEPREFIX=$PREFIX wineserver -k 2>/dev/null
trap 'WINEPREFIX=$PREFIX wineserver -k 2>/dev/null; cleanup' EXIT

# The tracker's song: the module as a tracker saved it, a manifest, two Patches.
mkdir -p "$RUN/tracker/patches"
cp "$MODULE" "$RUN/tracker/flow.xm"
cp "$SRC/resources/patches/kick.patch" "$SRC/resources/patches/bell.patch" "$RUN/tracker/patches/"
cat >"$RUN/tracker/manifest.txt" <<'MANIFEST'
module     flow.xm
title      Flow Test
composer   Tester
event      Test Party 2026
greetings  Greetings to everyone
credits    Music by Tester, code by us
patch kick instrument 1 sample 0
patch bell instrument 2 sample 0
MANIFEST

start_display
start_sound

# dist SONG_DIR NAME CAPTION: makes the song's dist folder, then plays its program.
dist() {
  local song=$1 name=$2 caption=$3 out=$RUN/$2
  DIST_DIR=$out "$SRC/run" dist "$song" >"$RUN/$name.log" 2>&1 || {
    cat "$RUN/$name.log" >&2
    fail "./run dist $song failed"
  }
  sed 's/^/  /' "$RUN/$name.log" | grep -A20 '^  Made in'
  for f in execmusic.exe execmusic.zip web/index.html web/execmusic.wasm web.zip; do
    [ -s "$out/$f" ] || fail "$name: dist has no $f"
  done
  grep -qF "<title>$caption</title>" "$out/web/index.html" || fail "$name: the page's title is not \"$caption\""
  mkdir "$RUN/$name-alone"
  (cd "$RUN/$name-alone" && unzip -q "$out/execmusic.zip") || fail "$name: execmusic.zip does not unpack"
  cmp -s "$RUN/$name-alone/execmusic.exe" "$out/execmusic.exe" || fail "$name: the zip holds another program"

  start_recording "$RUN/$name.raw"
  "$WINE_RUN" "$RUN/$name-alone/execmusic.exe" >"$RUN/$name-app.log" 2>&1 &
  local pid=$!
  PIDS+=($pid)
  local wid
  wid=$(wait_for_window "^$caption\$" 120)
  [ -n "$wid" ] || { cat "$RUN/$name-app.log" >&2; fail "$name: no window \"$caption\" within 120 s"; }
  echo "$name: window \"$caption\" is shown"
  poll 60 "$name: 3 s of the song in the sink" has_sound "$RUN/$name.raw" 3000
  echo "$name: it plays"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --window "$wid" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
  wait_exit $pid 10
  [ "$EXIT_CODE" = 0 ] || fail "$name: the button did not end the program with exit code 0 ($EXIT_CODE)"
  stop_recording 300
}

dist "$SRC/resources" ours "$(sed -n 's/^title *//p' "$SRC/resources/song.txt") - $(sed -n 's/^composer *//p' "$SRC/resources/texts.txt")"
cmake --build "$SRC/build/dist/windows" --target songhash >"$RUN/songhash-build.log" 2>&1 ||
  { cat "$RUN/songhash-build.log" >&2; fail "songhash does not build as the small program"; }
bash "$SRC/tests/tools/songhash_same_bits.sh" "$SONGHASH" "$SRC/build/dist/windows/tools/songhash/songhash.exe" ||
  fail "ours: the small build computes other bits"
dist "$RUN/tracker" tracker "Flow Test - Tester"
echo "dist end to end: all passed"
