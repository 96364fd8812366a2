#!/usr/bin/env bash
# The program's start and memory, on a display and a sound server of its own (Xvfb and a
# PulseAudio null sink): the time from exec to the first non-silent sample in the sink
# (target 250 ms or less), the time from a click on the button to the process's end
# (target 100 ms or less), and the peak resident memory (target 48 MB or less). Runs the
# program RUNS times and prints each figure and the median.
# Usage: program_start.sh BUILD_DIR [RUNS]
BUILD=$1
RUNS=${2:-5}
source "$(dirname "$0")/../tests/e2e/common.bash"

start_display
start_sound
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$RUN/start" >"$RUN/click" >"$RUN/rss"
for run in $(seq "$RUNS"); do
  start_recording "$RUN/rec.raw"
  sleep 0.2
  # The frames recorded so far mark the moment of the exec; the recording runs about 20 ms
  # behind the sink, so the time to sound reads up to that much long.
  atExec=$(($(stat -c %s "$RUN/rec.raw") / 4))
  "$APP" >/dev/null 2>"$RUN/err" &
  APP_PID=$!
  PIDS+=($APP_PID)
  WID=$(wait_for_window "$CAPTION" 10)
  [ -n "$WID" ] || { cat "$RUN/err" >&2; fail "no window"; }
  sleep 1.5
  # The peak so far: preparation and start are behind it, playing takes no more.
  echo $(($(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' /proc/$APP_PID/status) / 1024)) >>"$RUN/rss"
  "$CHECK" click "$WID" 159 77 "$APP_PID" >>"$RUN/click" || fail "the button did not end the program"
  wait_exit $APP_PID 5
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
  stop_recording
  read -r first _ _ < <("$CHECK" onset "$RUN/rec.raw")
  awk -v f="$first" -v e="$atExec" 'BEGIN { printf "%.1f\n", (f - e) / 48 }' >>"$RUN/start"
  echo "run $run: exec to sound $(tail -1 "$RUN/start") ms, click to end $(tail -1 "$RUN/click") ms, peak RSS $(tail -1 "$RUN/rss") MB"
done
echo "execmusic, median of $RUNS runs: exec to the first sound in the sink $(median <"$RUN/start") ms (target <= 250)," \
  "click to end $(median <"$RUN/click") ms (target <= 100), peak RSS $(median <"$RUN/rss") MB (target <= 48)"
