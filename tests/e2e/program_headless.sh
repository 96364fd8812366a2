#!/usr/bin/env bash
# The program without a sound server, and without a display. With no server it says in one
# line on stderr what failed and why and exits with code 1, showing no window. With no
# display it plays in the terminal with a status line, and SIGINT or SIGTERM end it with
# exit code 0 and silence.
# Usage: program_headless.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"

check_no_device() { # what
  [ "$1" = 1 ] || fail "$2: exit code $1, not 1"
  [ "$(wc -l <"$RUN/err")" = 1 ] || { cat "$RUN/err" >&2; fail "$2: not one line on stderr"; }
  grep -q '^execmusic: .*no sound output (.*PulseAudio.*)\. Start a sound server' "$RUN/err" ||
    { cat "$RUN/err" >&2; fail "$2: the message does not say what failed and why"; }
  echo "$2: exit code 1, $(cat "$RUN/err")"
}

# No server, no display.
timeout 20 "$APP" >"$RUN/out" 2>"$RUN/err"
check_no_device $? "no server, no display"

# No server, with a display: no window is ever shown.
start_display
timeout 5 xdotool search --sync --onlyvisible --name "$CAPTION" >"$RUN/seen" 2>/dev/null &
WATCH=$!
PIDS+=($WATCH)
timeout 20 "$APP" >"$RUN/out" 2>"$RUN/err"
check_no_device $? "no server, with a display"
wait $WATCH
[ ! -s "$RUN/seen" ] || fail "a window was shown although nothing plays"
echo "no server, with a display: no window was shown"
unset DISPLAY

# No display: the terminal.
start_sound
for sig in INT TERM; do
  start_recording "$RUN/rec_$sig.raw"
  "$APP" >"$RUN/term_$sig.out" 2>"$RUN/term_$sig.err" &
  APP_PID=$!
  PIDS+=($APP_PID)
  # Half a second of the song in the sink, and the status line redrawn a few times.
  poll 20 "the program to play in the terminal" has_sound "$RUN/rec_$sig.raw" 600
  poll 5 "the status line to be redrawn" bash -c '(($(tr -cd "\r" <"$0" | wc -c) >= 5))' "$RUN/term_$sig.out"
  running $APP_PID || { cat "$RUN/term_$sig.err" >&2; fail "the program ended without a display"; }
  kill -$sig $APP_PID
  signalled=$(now_ms)
  wait_exit $APP_PID 15
  echo "SIG$sig: the program ended $(($(now_ms) - signalled)) ms after the signal"
  [ "$EXIT_CODE" = running ] && dump_stacks $APP_PID
  [ "$EXIT_CODE" = 0 ] || fail "SIG$sig: exit code '$EXIT_CODE', not 0"
  stop_recording 300
  out=$RUN/term_$sig.out
  # Status lines redrawn in place: carriage returns, no line feed before the last one.
  [ "$(tr -cd '\r' <"$out" | wc -c)" -ge 5 ] || fail "the status line was not redrawn"
  [ "$(tr -cd '\n' <"$out" | wc -c)" = 1 ] || fail "the status line took more than one line"
  line=$(tr '\r' '\n' <"$out" | sed 's/\x1b\[K//' | grep -v '^$' | tail -1)
  [[ "$line" =~ ^"$CAPTION"\ \ order\ 0[0-9]\ row\ [0-9][0-9]\ \ 0:0[0-9]\ \ \[[#.]{20}\]$ ]] ||
    fail "unexpected status line '$line'"
  [[ "$line" =~ \# ]] || fail "the level meter shows nothing: '$line'"
  [ ! -s "$RUN/term_$sig.err" ] || { cat "$RUN/term_$sig.err" >&2; fail "the program wrote to stderr"; }
  read -r first last total < <("$CHECK" onset "$RUN/rec_$sig.raw")
  ((first >= 0)) || fail "nothing reached the sink in the terminal mode"
  heard=$(((last - first) * 1000 / 48000))
  silentTail=$(((total - last) * 1000 / 48000))
  ((heard >= 500 && silentTail >= 300)) || fail "SIG$sig: $heard ms heard, silent tail of $silentTail ms"
  echo "no display: played $heard ms in the terminal ('$line'); SIG$sig ended it with exit code 0"
done
echo "program without server or display end to end: all passed"
