#!/usr/bin/env bash
# The program in its window, on a display and a sound server of its own: the window's
# layout against the dialog template; the sound in the sink against the offline render of
# the song through the same effects chain, with no dropout; a close request and Escape
# that change nothing; the button that ends the program with exit code 0 and silence.
# Usage: program_window.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"
XMRENDER=$BUILD/tools/xmrender/xmrender
COMPARE_SECONDS=3

"$XMRENDER" "$BUILD/resources/song.xm" -o "$RUN/dry.wav" -t 6 -q 2>/dev/null || fail "the offline render failed"
start_display
start_sound
start_recording "$RUN/rec.raw"

started=$(now_ms)
"$APP" >"$RUN/app.out" 2>"$RUN/app.err" &
APP_PID=$!
PIDS+=($APP_PID)
WID=$(wait_for_window "$CAPTION" 10)
[ -n "$WID" ] || { cat "$RUN/app.err" >&2; fail "no window captioned '$CAPTION'"; }
shown=$(now_ms)
echo "window '$CAPTION' shown $((shown - started)) ms after the start"

# The layout.
xwininfo -id "$WID" >"$RUN/wininfo"
grep -q 'Map State: IsViewable' "$RUN/wininfo" || fail "the window is not viewable"
import -window "$WID" -depth 8 "$RUN/shot.ppm" || fail "no screenshot"
"$CHECK" layout "$RUN/shot.ppm" || fail "the layout is off the template"

# A close request and Escape change nothing.
"$CHECK" close "$WID" || fail "could not send the close request"
xdotool windowfocus --sync "$WID" key Escape
# Each is handled within a pass of the loop (20 ms): watch for half a second that nothing ends.
stays 500 "the program ended after a close request or Escape" running $APP_PID
xwininfo -id "$WID" | grep -q 'Map State: IsViewable' || fail "the window went away after a close request or Escape"
echo "a close request and Escape changed nothing"

# The button, once enough has played for the comparison: the recording holds a little more
# than that much sound.
poll 30 "$COMPARE_SECONDS s of the song in the sink" has_sound "$RUN/rec.raw" $((COMPARE_SECONDS * 1000 + 500))
clickToEnd=$("$CHECK" click "$WID" 159 77 $APP_PID) || { dump_stacks $APP_PID; fail "the button did not end the program"; }
wait_exit $APP_PID 1
[ "$EXIT_CODE" = 0 ] || { cat "$RUN/app.err" >&2; fail "after the button the program gave '$EXIT_CODE', not exit code 0"; }
echo "the button ended the program with exit code 0, $clickToEnd ms after the click"
[ ! -s "$RUN/app.err" ] || { cat "$RUN/app.err" >&2; fail "the program wrote to stderr"; }
stop_recording 300

"$CHECK" compare "$RUN/dry.wav" "$RUN/rec.raw" $COMPARE_SECONDS || fail "the sound in the sink is not the song through the chain"
read -r first last total < <("$CHECK" onset "$RUN/rec.raw")
silentTail=$(((total - last) * 1000 / 48000))
echo "the recording is silent for its last $silentTail ms"
((silentTail >= 300)) || fail "the sound did not stop with the program"
echo "program window end to end: all passed"
