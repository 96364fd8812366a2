# Pieces shared by the program's end-to-end tests: a private X display (Xvfb), a private
# PulseAudio server with a 48 kHz null sink, a recording of that sink, and clean-up of
# everything they started. Source it after setting BUILD (the build directory).
set -uo pipefail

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

APP=$BUILD/app/execmusic
CHECK=$BUILD/tests/e2e/appcheck
# A build without the program (no player control interface yet) skips these tests.
[ -x "$APP" ] || { echo "SKIP: no $APP in this build"; exit 77; }
[ -x "$CHECK" ] || fail "no $CHECK"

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
# sink's monitor delivering evenly.
start_sound() {
  pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$RUN/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le" &
  PIDS+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
  pacat -p --raw --latency-msec=20 --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
  PIDS+=($!)
}

# Records the sink into $1 (raw 16-bit stereo) until stop_recording.
REC_PID=""
start_recording() {
  parec --raw --latency-msec=20 -d test.monitor --rate=48000 --channels=2 --format=s16le >"$1" &
  REC_PID=$!
  PIDS+=($REC_PID)
  # A fresh server takes a while before its monitor delivers: wait for 100 ms of frames.
  for _ in $(seq 500); do
    (($(stat -c %s "$1") >= 19200)) && return
    sleep 0.01
  done
  fail "the recording of the sink does not start"
}
stop_recording() {
  kill -INT "$REC_PID" 2>/dev/null
  wait "$REC_PID" 2>/dev/null
}

# The window of a running program, by its caption: prints its id.
wait_for_window() { # caption, seconds
  timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}

# Waits up to $2 seconds for child process $1 to end. Sets EXIT_CODE to its exit code, or
# to "running" when it did not end.
running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
wait_exit() {
  local deadline=$((SECONDS + $2))
  while running "$1" && ((SECONDS <= deadline)); do sleep 0.005; done
  if running "$1"; then
    EXIT_CODE=running
  else
    wait "$1"
    EXIT_CODE=$?
  fi
}

now_ms() { date +%s%3N; }

# The stacks of all threads of a process that should have ended, when gdb is at hand.
dump_stacks() {
  echo "threads of the program that did not end:" >&2
  for t in /proc/"$1"/task/*; do echo "  $(cat "$t/comm") $(cut -d' ' -f3 "$t/stat") $(cat "$t/wchan" 2>/dev/null)" >&2; done
  command -v gdb >/dev/null || return 0
  gdb -p "$1" -batch -ex "thread apply all bt" 2>&1 | grep -E '^#|^Thread|ptrace|denied' >&2
}
