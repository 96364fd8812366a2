#!/usr/bin/env bash
# The Windows program under Wine, on a private X display and a private PulseAudio server
# with a 48 kHz null sink (the Linux end-to-end tests' helpers): execmusic.exe is one
# executable that needs no other file; its window appears with its caption; the song
# reaches the sink bit for bit as the player's output (Wine's effects take no parameters
# and leave the sound as it is), by the end-to-end tests' one comparison rule; the button
# ends the program with exit code 0.
#   program.sh BUILD  (a Windows build whose HOST_BUILD_DIR holds songhash and appcheck)
BUILD=$1
SRC=$(cd "$(dirname "$0")/../.." && pwd)
E2E_PROGRAM=no
source "$SRC/tests/e2e/common.bash"
EXE=$BUILD/app/win32/execmusic.exe
WINE_RUN=$SRC/cmake/wine-run.sh
HOST_BUILD=$(sed -n 's/^HOST_BUILD_DIR:PATH=//p' "$BUILD/CMakeCache.txt")
SONGHASH=$HOST_BUILD/tools/songhash/songhash
CHECK=$HOST_BUILD/tests/e2e/appcheck
CAPTION="$(sed -n 's/^CAPTION "\(.*\)"$/\1/p' "$BUILD/app/win32/execmusic_dialog.rc")"
[ -f "$EXE" ] || fail "no $EXE"
[ -x "$SONGHASH" ] && [ -x "$CHECK" ] || fail "no songhash and appcheck for this machine in $HOST_BUILD"

# One static executable: it names no DLL but the system's, and runs from a folder of its own.
echo "execmusic.exe: $(stat -c %s "$EXE") bytes"
dlls=$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\tDLL Name: //p' | tr '\n' ' ')
echo "execmusic.exe imports from: $dlls"
for dll in $dlls; do
  case "${dll,,}" in
    libstdc++*|libgcc*|libwinpthread*|*mingw*) fail "execmusic.exe needs $dll beside it" ;;
  esac
done
mkdir "$RUN/alone"
cp "$EXE" "$RUN/alone/"
APP=$RUN/alone/execmusic.exe

# The build's Wine prefix (made on first use), with its own wineserver for this display.
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
PREFIX=$WINEPREFIX
WINEPREFIX=$PREFIX wineserver -k 2>/dev/null
stop_wine() { WINEPREFIX=$PREFIX wineserver -k 2>/dev/null; }
trap 'stop_wine; cleanup' EXIT

start_display
start_sound
start_recording "$RUN/rec.raw"

"$WINE_RUN" "$APP" >"$RUN/app.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
WID=$(wait_for_window "^$CAPTION\$" 120)
[ -n "$WID" ] || { cat "$RUN/app.log" >&2; fail "no window \"$CAPTION\" within 120 s"; }
echo "window \"$CAPTION\" is shown"

# Let the song play for 3 s in the sink, then press the button: the window's centre lies on it.
poll 60 "3 s of the song in the sink" has_sound "$RUN/rec.raw" 3000
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove --window "$WID" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
wait_exit $APP_PID 10
[ "$EXIT_CODE" != running ] || fail "the program still runs 10 s after its button was pressed"
[ "$EXIT_CODE" = 0 ] || { cat "$RUN/app.log" >&2; fail "the program ended with exit code $EXIT_CODE"; }
echo "the button ended the program with exit code 0"

stop_recording 300
[ -n "${KEEP_RECORDING:-}" ] && cp "$RUN/rec.raw" "$KEEP_RECORDING"
"$SONGHASH" --match "$RUN/rec.raw" || fail "the sink did not receive the player's output"
echo "Windows program end to end: all passed"
