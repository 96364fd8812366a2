#!/usr/bin/env bash
# Whether the program plays its song without a dropout while other processes keep the
# machine busy: BUSY processes that spin on the CPU (2 by default, one per core here) run
# beside it, the program plays SECONDS of its song into a null sink RUNS times, and each
# recording is checked against the song rendered offline through the effects chain by the
# end-to-end tests' one rule, which tells the sound server's dropouts apart and counts them.
# Run it as root and as a normal user: only root may raise the render thread's priority.
#   bench/program_dropouts.sh BUILD_DIR [RUNS] [SECONDS] [BUSY]
BUILD=$1
RUNS=${2:-5}
SECONDS_PLAYED=${3:-40}
BUSY=${4:-2}
source "$(dirname "$0")/../tests/e2e/common.bash"
XMRENDER=$BUILD/tools/xmrender/xmrender
[ -x "$XMRENDER" ] || fail "no $XMRENDER in this build"

"$XMRENDER" "$BUILD/resources/song.xm" -o "$RUN/dry.wav" -t $((SECONDS_PLAYED + 5)) -q ||
  fail "the offline render failed"
start_display
start_sound
for _ in $(seq "$BUSY"); do
  bash -c 'while :; do :; done' &
  PIDS+=($!)
done

clean=0
echo "program_dropouts: $RUNS runs of $SECONDS_PLAYED s beside $BUSY busy processes, as $(id -un)"
for run in $(seq "$RUNS"); do
  start_recording "$RUN/rec.raw"
  "$APP" >/dev/null 2>"$RUN/app.err" &
  APP_PID=$!
  PIDS+=($APP_PID)
  [ -n "$(wait_for_window "$CAPTION" 20)" ] || { cat "$RUN/app.err" >&2; fail "no window"; }
  sleep "$SECONDS_PLAYED"
  running $APP_PID || { cat "$RUN/app.err" >&2; fail "the program ended early"; }
  kill -TERM $APP_PID
  wait_exit $APP_PID 10
  stop_recording 300
  # The last second may hold the end of the sound; what comes before it is compared.
  if "$CHECK" compare "$RUN/dry.wav" "$RUN/rec.raw" $((SECONDS_PLAYED - 2)) >"$RUN/cmp" 2>&1; then
    grep -q ' 0 dropouts' "$RUN/cmp" && clean=$((clean + 1))
  fi
  echo "  run $run:"
  sed 's/^/    /' "$RUN/cmp"
done
echo "program_dropouts: $clean of $RUNS runs without a dropout"
