# Pieces shared by the end-to-end tests of the program on Linux and on Windows (Wine): a
# private X display (Xvfb), a private PulseAudio server with a 48 kHz null sink, a recording
# of that sink, bounded polls, and clean-up of everything they started; SRC (the checkout)
# and CAPTION (the program's window caption). Source it after setting BUILD (the build
# directory); set E2E_PROGRAM=no first in a script that does not run the Linux program (then
# APP and CHECK are not looked for).
set -uo pipefail

# The checkout, and the program's window caption: the song's title and its composer.
SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
CAPTION="$(sed -n 's/^title *//p' "$SRC/resources/song.txt") - $(sed -n 's/^composer *//p' "$SRC/resources/texts.txt")"

RUN=$(mktemp -d)
PIDS=()
cleanup() {
  local p
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    p=${PIDS[i]}
    kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$RUN"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "${E2E_PROGRAM:-yes}" != no ]; then
  APP=$BUILD/app/execmusic
  CHECK=$BUILD/tests/e2e/appcheck
  [ -x "$APP" ] || fail "no $APP in this build"
  [ -x "$CHECK" ] || fail "no $CHECK"
fi

# Clients find no server unless one is started below, and never start one themselves.
printf 'autospawn = no\n' >"$RUN/client.conf"
export PULSE_CLIENTCONFIG=$RUN/client.conf
unset PULSE_SERVER DISPLAY
mkdir -m 700 "$RUN/xdg"
export XDG_RUNTIME_DIR=$RUN/xdg

# A display of its own: Xvfb picks a free number and writes it to the given descriptor.
start_display() {
  exec 5>"$RUN/display"
  Xvfb -displayfd 5 -screen 0 640x480x24 -nolisten tcp >"$RUN/xvfb.log" 2>&1 &
  PIDS+=($!)
  exec 5>&-
  local n
  for _ in $(seq 100); do
    n=$(cat "$RUN/display" 2>/dev/null)
    [ -n "$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1 && break
    sleep 0.05
  done
  [ -n "$n" ] || fail "Xvfb did not start"
  export DISPLAY=:$n
}

# A sound server of its own with the sink "test", and a stream of zeros that keeps the
# sink's monitor delivering evenly. SINK_LATENCY_MS sets the latency the keep-alive stream
# and the recorder ask for (default 20); SERVER_BOOST, a command the server runs under
# (by default real-time priority where it is granted, so that a machine busy with other
# tests does not starve the server and make it drop the streams it carries; empty runs it
# as it is). Returns once the sink runs steadily: a freshly loaded null sink first sleeps
# out its longest latency (about 2 s), and a new stream stalls after its first blocks until
# then.
SINK_LATENCY_MS=${SINK_LATENCY_MS:-20}
if [ -z "${SERVER_BOOST+set}" ]; then
  SERVER_BOOST=""
  chrt -r 10 true 2>/dev/null && SERVER_BOOST="chrt -r 10"
fi
start_sound() {
  $SERVER_BOOST pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$RUN/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le norewinds=1" &
  SERVER_PID=$!
  PIDS+=($SERVER_PID)
  poll 10 "the PulseAudio server to start" pactl info
  pacat -p --raw --latency-msec="$SINK_LATENCY_MS" --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
  KEEP_PID=$!
  PIDS+=($KEEP_PID)
  # Steady: the monitor delivered at least 400 ms of frames in the last half second.
  parec --raw --latency-msec="$SINK_LATENCY_MS" -d test.monitor --rate=48000 --channels=2 --format=s16le \
    >"$RUN/probe.raw" &
  local probe=$! deadline=$(($(now_ms) + 10000)) sizes=()
  while :; do
    sizes+=("$(stat -c %s "$RUN/probe.raw")")
    ((${#sizes[@]} > 5)) && ((sizes[-1] - sizes[-6] >= 400 * 192)) && break
    (($(now_ms) < deadline)) || { kill $probe; fail "the null sink does not run steadily"; }
    sleep 0.1
  done
  kill $probe
  wait $probe 2>/dev/null
  rm -f "$RUN/probe.raw"
}

# Records the sink into $1 (raw 16-bit stereo) until stop_recording.
REC_PID=""
start_recording() {
  parec --raw --latency-msec="$SINK_LATENCY_MS" -d test.monitor --rate=48000 --channels=2 --format=s16le >"$1" &
  REC_PID=$!
  REC_FILE=$1
  PIDS+=($REC_PID)
  # A fresh server takes a while before its monitor delivers: wait for 100 ms of frames.
  poll 5 "the recording of the sink to start" bash -c '(($(stat -c %s "$0") >= 19200))' "$1"
}
# Stops the recording once its last $1 milliseconds (default 300) are silence: what the
# program played last has passed through the server.
stop_recording() {
  local ms=${1:-300}
  poll 10 "$ms ms of silence at the end of the recording" silent_tail "$REC_FILE" "$ms"
  kill -INT "$REC_PID" 2>/dev/null
  wait "$REC_PID" 2>/dev/null
}
# Whether the last $2 milliseconds of raw recording $1 are silence.
silent_tail() {
  local bytes=$(($2 * 192)) size
  size=$(stat -c %s "$1")
  ((size >= bytes)) || return 1
  (($(tail -c "$bytes" "$1" | tr -d '\0' | wc -c) == 0))
}

# Whether raw recording $1 holds at least $2 milliseconds from its first sound to its last.
has_sound() {
  local first last total
  read -r first last total < <("$CHECK" onset "$1")
  ((first >= 0 && (last - first) / 48 >= $2))
}

# The window of a running program, by its caption: prints its id.
wait_for_window() { # caption, seconds
  timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}

# Whether process $1 exists and has not ended (a zombie has ended).
running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
# Waits up to $2 seconds for child process $1 to end. Sets EXIT_CODE to its exit code, or
# to "running" when it did not end. An end is asked of /proc twice before it is believed:
# once, under heavy load, one look said "ended" and the next "running", and the wait gave
# "running" 20 s before its deadline.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while :; do
    if ! running "$1" && ! running "$1"; then
      wait "$1"
      EXIT_CODE=$?
      return
    fi
    if ((SECONDS > deadline)); then
      EXIT_CODE=running
      return
    fi
    sleep 0.005
  done
}

now_ms() { date +%s%3N; }

# Runs a command every 20 ms until it succeeds, for at most the given seconds; fails the
# test with what was waited for when it never does.
poll() { # seconds, what, command...
  local seconds=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + seconds * 1000))
  until "$@" >/dev/null 2>&1; do
    (($(now_ms) < deadline)) || fail "waited $seconds s for $what"
    sleep 0.02
  done
}

# Watches for the given milliseconds that a condition stays true: fails the test as soon
# as it does not. For what must not happen (a close request ending the program).
stays() { # milliseconds, what, command...
  local ms=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + ms))
  while (($(now_ms) < deadline)); do
    "$@" >/dev/null 2>&1 || fail "$what"
    sleep 0.02
  done
}

# The stacks of all threads of a process that should have ended, when gdb is at hand.
dump_stacks() {
  echo "threads of the program that did not end:" >&2
  for t in /proc/"$1"/task/*; do echo "  $(cat "$t/comm") $(cut -d' ' -f3 "$t/stat") $(cat "$t/wchan" 2>/dev/null)" >&2; done
  command -v gdb >/dev/null || return 0
  gdb -p "$1" -batch -ex "thread apply all bt" 2>&1 | grep -E '^#|^Thread|ptrace|denied' >&2
}
