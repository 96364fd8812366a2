#!/usr/bin/env bash
# xmplayer in a real terminal (tmux) on a private PulseAudio null sink: its status line, its
# keys (pause and the lowest volume silence the sink, the left and right arrows move the order
# position, up and down seek 10 s, a seek past the end of a song played once goes to the
# next file, n and p go to the next and previous file), the song's total time, every way out (q, Esc, Ctrl+C, SIGTERM) leaving the terminal's
# settings as they were; without a terminal a song that cannot be loaded gets one line and
# the next one plays to its end, every frame heard; no sound output and a wrong command line end it with one
# message.
# Usage: xmplayer.sh BUILD_DIR
BUILD=$(cd "$1" && pwd)
E2E_PROGRAM=no
source "$(dirname "$0")/common.bash"
PLAYER=$BUILD/tools/xmplayer/xmplayer
# A song with a title and sound all through, whose patterns last 3.2 s (64 rows of 50 ms),
# and the test song of the program's fade: a steady tone over 29 order positions, 8.6 s.
SONG=/usr/share/games/heroes/mod/heroes02.xm
SHORT=$BUILD/tests/e2e/fade_song/song.xm
[ -x "$PLAYER" ] || fail "no $PLAYER in this build"
[ -f "$SONG" ] || fail "no $SONG: install the Debian package heroes-sound-tracks"
[ -f "$SHORT" ] || fail "no $SHORT in this build"
command -v tmux >/dev/null || fail "no tmux: install the Debian package tmux"

# A wrong command line: a message and exit code 2, before any sound output is opened.
for args in "" "--bogus $SONG" "-v 26 $SONG" "-v"; do
  # shellcheck disable=SC2086
  "$PLAYER" $args </dev/null >"$RUN/out" 2>&1
  code=$?
  ((code == 2)) || fail "xmplayer $args: exit code $code, not 2: $(cat "$RUN/out")"
  grep -q "^xmplayer: " "$RUN/out" || fail "xmplayer $args: no message: $(cat "$RUN/out")"
done
"$PLAYER" --help >"$RUN/out" 2>&1 || fail "--help failed"
grep -q "^Usage: xmplayer" "$RUN/out" || fail "--help: $(cat "$RUN/out")"
grep -q -- "--effects" "$RUN/out" || fail "--help tells no --effects: $(cat "$RUN/out")"

# No sound output (no server, and ALSA without devices): one line saying so, exit code 1.
PULSE_SERVER=unix:/nonexistent ALSA_CONFIG_PATH=/dev/null "$PLAYER" "$SONG" </dev/null >"$RUN/out" 2>&1
code=$?
((code == 1)) || fail "without sound output: exit code $code, not 1: $(cat "$RUN/out")"
(($(wc -l <"$RUN/out") == 1)) && grep -q "^xmplayer: cannot open the sound device" "$RUN/out" ||
  fail "without sound output, not one line saying so: $(cat "$RUN/out")"

start_sound

# Without a terminal: a file that is not a module, a folder, a missing file and a FIFO each get one
# line with the reason; the short song after them plays to its end; exit code 1.
printf 'not a module\n' >"$RUN/text.xm"
mkdir "$RUN/folder.xm"
mkfifo "$RUN/fifo.xm"  # no writer: opening it to read would wait for ever
"$PLAYER" "$RUN/text.xm" "$RUN/folder.xm" "$RUN/missing.xm" "$RUN/fifo.xm" "$SHORT" </dev/null >"$RUN/out" 2>"$RUN/err" &
pid=$!
PIDS+=($pid)
wait_exit $pid 60
[ "$EXIT_CODE" = 1 ] || fail "with files that do not load: exit code $EXIT_CODE, not 1: $(cat "$RUN/err")"
cat "$RUN/err"
(($(wc -l <"$RUN/err") == 4)) || fail "not one line for each file that does not load: $(cat "$RUN/err")"
grep -q "^xmplayer: $RUN/text.xm is not an XM module$" "$RUN/err" || fail "no reason for the text file"
grep -q "^xmplayer: $RUN/folder.xm is a directory, not a song$" "$RUN/err" || fail "no reason for the folder"
grep -q "^xmplayer: cannot open $RUN/missing.xm: No such file or directory$" "$RUN/err" || fail "no reason for the missing file"
grep -q "^xmplayer: $RUN/fifo.xm is not a regular file (a FIFO)$" "$RUN/err" || fail "no reason for the FIFO"
grep -q "^\[5/5\] $SHORT" "$RUN/out" || fail "the short song was not played: $(cat "$RUN/out")"
# Every file played: exit code 0. Played once, the song is heard to its last frame: the
# sink's recording is xmrender's rendering from the first sound to the last frame, then
# silence. Both play dry by default.
"$BUILD/tools/xmrender/xmrender" "$SHORT" -o "$RUN/once.wav" -q || fail "xmrender failed"
sox "$RUN/once.wav" -t s16 "$RUN/once.raw"
start_recording "$RUN/once_rec.raw"
"$PLAYER" "$SHORT" </dev/null >"$RUN/out" 2>&1 &
pid=$!
PIDS+=($pid)
wait_exit $pid 60
[ "$EXIT_CODE" = 0 ] || fail "a song played to its end: exit code $EXIT_CODE, not 0: $(cat "$RUN/out")"
stop_recording
"$BUILD/tools/soundcheck/soundcheck" compare "$RUN/once.raw" "$RUN/once_rec.raw" ||
  fail "the song played once is not heard to its last frame"

# The terminal: a private tmux server, a pane that records the terminal's settings before and
# after the player and its exit code.
TMUX_SOCKET=$RUN/tmux.sock
export TERM=${TERM:-xterm}
[ "$TERM" = dumb ] && export TERM=xterm
RUNS=0
tmx() { tmux -S "$TMUX_SOCKET" "$@"; }
screen() { tmx capture-pane -p -t "$SESSION"; }
# The screen for the log, without its empty lines.
log_screen() { screen | sed '/^ *$/d'; }
shows() { screen | grep -q -- "$1"; }
not_shows() { ! shows "$1"; }
# Whether the last line shows it (the status lines of the songs before stay above).
now_shows() { log_screen | tail -1 | grep -q -- "$1"; }
# Whether the last 100 ms of the recording hold sound.
sounding() { ! silent_tail "$1" 100; }
# The order position the status line shows.
shown_order() { screen | grep -o 'order *[0-9]*/' | tail -1 | tr -dc '0-9'; }
order_is() { [ "$(shown_order)" = "$1" ]; }
order_at_least() { [ "$(shown_order)" -ge "$1" ]; }
order_at_most() { [ "$(shown_order)" -le "$1" ]; }

play_in_terminal() { # player arguments...
  rm -f "$RUN/pid" "$RUN/exit" "$RUN/before" "$RUN/after"
  # A new session for each run; the one before goes once this one stands, so the server,
  # which ends with its last session, stays.
  local previous=${SESSION:-}
  SESSION=xmp$((++RUNS))
  # The subshell's pid is the player's; bash's trap lets it go on after a Ctrl+C.
  tmx new-session -d -s "$SESSION" -x 120 -y 12 \
    "bash -c 'trap : INT; stty -g >$RUN/before; (echo \$BASHPID >$RUN/pid; exec $PLAYER $*); echo \$? >$RUN/exit; stty -g >$RUN/after; sleep 600'"
  [ -n "$previous" ] && tmx kill-session -t "$previous"
  if [ -z "${TMUX_PID:-}" ]; then
    TMUX_PID=$(tmx display-message -p '#{pid}')
    PIDS+=($TMUX_PID)
  fi
  poll 10 "the status line" shows "order"
}

finished_with() { # exit code
  local deadline=$((SECONDS + 10))
  until [ -s "$RUN/after" ]; do
    if ((SECONDS > deadline)); then
      log_screen
      dump_stacks "$(cat "$RUN/pid")"
      fail "the player did not end"
    fi
    sleep 0.02
  done
  [ "$(cat "$RUN/exit")" = "$1" ] || fail "exit code $(cat "$RUN/exit"), not $1: $(screen)"
  cmp -s "$RUN/before" "$RUN/after" ||
    fail "the terminal's settings changed: $(cat "$RUN/before") / $(cat "$RUN/after")"
}

start_recording "$RUN/rec.raw"
play_in_terminal --loop -v 25 "$SONG" "$SHORT"
poll 10 "the title and the song length" shows "<-- Caeros -->  *order *[0-9]*/58 "
poll 10 "the song's total time (3:06 played once)" shows " [0-9]:[0-9][0-9]/3:06 "
poll 10 "sound" sounding "$RUN/rec.raw"
poll 10 "level meters" shows "L #"
log_screen

# Space pauses: the status line says so, the meters fall to nothing, the sink goes silent.
tmx send-keys -t "$SESSION" Space
poll 5 "paused on the status line" shows "paused"
poll 5 "empty meters while paused" shows "paused L -* R -*$"
poll 10 "silence while paused" silent_tail "$RUN/rec.raw" 300
log_screen
tmx send-keys -t "$SESSION" Space
poll 5 "paused gone from the status line" not_shows "paused"
poll 10 "sound after resuming" sounding "$RUN/rec.raw"

# Volume: - twice, + once; then down to index 0, which silences the sink (the meters show
# the levels after the master volume), and back up to -2 dB.
tmx send-keys -t "$SESSION" - -
poll 5 "-4 dB after two steps down" shows " -4 dB "
tmx send-keys -t "$SESSION" +
poll 5 "-2 dB after a step up" shows " -2 dB "
for _ in $(seq 30); do tmx send-keys -t "$SESSION" -; done
poll 5 "mute at the lowest volume" shows " mute  *L -* R -*$"
poll 10 "silence at the lowest volume" silent_tail "$RUN/rec.raw" 300
log_screen
for _ in $(seq 24); do tmx send-keys -t "$SESSION" +; done
poll 5 "-2 dB after 24 steps up" shows " -2 dB "
poll 10 "sound after turning the volume up" sounding "$RUN/rec.raw"

# The arrows: left often enough to reach order position 0 (the song is near its start),
# then right three times. A jump shows once its blocks are heard; the patterns of orders 0
# to 3 are 64 plain rows, 3.2 s, so the song does not move on by itself in between.
for _ in $(seq 20); do tmx send-keys -t "$SESSION" Left; done
poll 10 "order position 0 after the left arrow" order_is 0
tmx send-keys -t "$SESSION" Right Right Right
poll 10 "order position 3 after the right arrow three times" order_is 3
log_screen
tmx send-keys -t "$SESSION" Left
poll 10 "order position 2 after the left arrow" order_is 2
# Up and down: 10 s forward and back from the time shown, exactly (what was rendered ahead
# plays first, a third of a second at most).
seconds_shown() { screen | grep -o ' [0-9]*:[0-9][0-9]/3:06 ' | tail -1 | awk -F'[:/ ]' '{ print $2 * 60 + $3 }'; }
shown_between() { local t; t=$(seconds_shown); [ -n "$t" ] && ((t >= $1 && t <= $2)); }
before=$(seconds_shown)
tmx send-keys -t "$SESSION" Up Up
poll 10 "the time 20 s on" shown_between $((before + 20)) $((before + 24))
log_screen
before=$(seconds_shown)
tmx send-keys -t "$SESSION" Down
poll 10 "the time 10 s back" shown_between $((before - 10)) $((before - 6))

# n: the next file (the volume stays), then q: exit code 0, the terminal as it was.
tmx send-keys -t "$SESSION" n
poll 10 "the second file" shows "Fade Test .*order .*/29 .* -2 dB"
# p: the previous file, and n again.
tmx send-keys -t "$SESSION" p
poll 10 "the first file again" now_shows "<-- Caeros -->  *order"
tmx send-keys -t "$SESSION" n
poll 10 "the second file again" now_shows "Fade Test .*order .*/29 .* -2 dB"
tmx send-keys -t "$SESSION" q
finished_with 0
log_screen
kill -INT "$REC_PID" 2>/dev/null

# Played once, a seek past the end of the 8.6 s song ends it, and the next file plays.
play_in_terminal "$SHORT" "$SONG"
poll 10 "the short song" now_shows "Fade Test .*order"
tmx send-keys -t "$SESSION" Up
poll 10 "the next file after a seek past the end" now_shows "<-- Caeros -->  *order"
tmx send-keys -t "$SESSION" q
finished_with 0

# The other ways out: Esc (exit code 0), Ctrl+C and SIGTERM (ended by the signal).
play_in_terminal --loop "$SONG"
tmx send-keys -t "$SESSION" Escape
finished_with 0
play_in_terminal --loop "$SONG"
tmx send-keys -t "$SESSION" C-c
finished_with 130
play_in_terminal --loop "$SONG"
kill -TERM "$(cat "$RUN/pid")"
finished_with 143

tmx kill-server
echo "xmplayer end to end: passed"
