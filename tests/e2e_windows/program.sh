#!/usr/bin/env bash
# The Windows program under Wine, on a private X display and a private PulseAudio server
# with a 48 kHz null sink: its window appears with its caption, the song reaches the sink
# (bit for bit the player's output: Wine's effects take no parameters and leave the sound
# as it is), and the button ends the program with exit code 0.
#   program.sh BUILD  (a Windows build whose HOST_BUILD_DIR holds songhash)
set -uo pipefail
BUILD=$1
SRC=$(cd "$(dirname "$0")/../.." && pwd)
APP=$BUILD/app/win32/execmusic.exe
WINE_RUN=$SRC/cmake/wine-run.sh
HOST_BUILD=$(sed -n 's/^HOST_BUILD_DIR:PATH=//p' "$BUILD/CMakeCache.txt")
SONGHASH=$HOST_BUILD/tools/songhash/songhash
CAPTION="$(sed -n 's/^CAPTION "\(.*\)"$/\1/p' "$BUILD/app/win32/execmusic.rc")"

[ -f "$APP" ] || { echo "SKIP: no $APP in this build"; exit 77; }
[ -x "$SONGHASH" ] || { echo "SKIP: no songhash for this machine in $HOST_BUILD"; exit 77; }
for tool in Xvfb xdotool pulseaudio parec pacat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

RUN=$(mktemp -d)
PIDS=()
cleanup() {
  local p
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    p=${PIDS[i]}
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  WINEPREFIX=$PREFIX wineserver -k 2>/dev/null
  [ -n "${KEEP_RECORDING:-}" ] && cp "$RUN/rec.raw" "$KEEP_RECORDING"
  rm -rf "$RUN"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The build's Wine prefix (made on first use), with its own wineserver for this display.
export WINEPREFIX=${WINEPREFIX:-$BUILD/wineprefix}
PREFIX=$WINEPREFIX
WINEPREFIX=$PREFIX wineserver -k 2>/dev/null

printf 'autospawn = no\n' >"$RUN/client.conf"
export PULSE_CLIENTCONFIG=$RUN/client.conf
unset PULSE_SERVER DISPLAY
mkdir -m 700 "$RUN/xdg"
export XDG_RUNTIME_DIR=$RUN/xdg

exec 5>"$RUN/display"
Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp >"$RUN/xvfb.log" 2>&1 &
PIDS+=($!)
exec 5>&-
for _ in $(seq 100); do
  n=$(cat "$RUN/display" 2>/dev/null)
  [ -n "$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1 && break
  sleep 0.05
done
[ -n "$n" ] || fail "Xvfb did not start"
export DISPLAY=:$n

pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$RUN/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le" &
PIDS+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
pacat -p --raw --latency-msec=20 --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
PIDS+=($!)
parec --raw --latency-msec=20 -d test.monitor --rate=48000 --channels=2 --format=s16le >"$RUN/rec.raw" &
REC=$!
PIDS+=($REC)

"$WINE_RUN" "$APP" >"$RUN/app.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
WID=$(timeout 120 xdotool search --sync --onlyvisible --name "^$CAPTION\$" 2>/dev/null | head -1)
[ -n "$WID" ] || { cat "$RUN/app.log" >&2; fail "no window \"$CAPTION\" within 120 s"; }
echo "window \"$CAPTION\" is shown"

# Let the song play, then press the button: the window's centre lies on it.
sleep 6
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove --window "$WID" $((WIDTH / 2)) $((HEIGHT / 2)) click 1
for _ in $(seq 200); do kill -0 $APP_PID 2>/dev/null || break; sleep 0.05; done
kill -0 $APP_PID 2>/dev/null && fail "the program still runs 10 s after its button was pressed"
wait $APP_PID
code=$?
[ $code -eq 0 ] || { cat "$RUN/app.log" >&2; fail "the program ended with exit code $code"; }
echo "the button ended the program with exit code 0"

sleep 0.3
kill -INT $REC
wait $REC 2>/dev/null
"$SONGHASH" --match "$RUN/rec.raw" || fail "the sink did not receive the player's output"
