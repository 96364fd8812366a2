#!/usr/bin/env bash
# The program's sound output end to end. With no sound server, opening the device fails at
# once with one line saying why. With a private PulseAudio server and a 48 kHz null sink, a
# known signal streamed through the device back-end, dry and through the effects chain, is
# recorded from the sink's monitor and must match the expected output bit for bit.
# Usage: sound_device.sh BUILD_DIR
set -uo pipefail
CHECK=$1/tools/soundcheck/soundcheck
RUN=$(mktemp -d)
SERVER="" KEEP="" PAREC=""
cleanup() {
  for p in $PAREC $KEEP $SERVER; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  rm -rf "$RUN"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$CHECK" ] || fail "no $CHECK"

# No server anywhere: no server socket, no autospawn.
mkdir -m 700 "$RUN/empty"
printf 'autospawn = no\n' >"$RUN/client.conf"
env -u PULSE_SERVER XDG_RUNTIME_DIR="$RUN/empty" PULSE_CLIENTCONFIG="$RUN/client.conf" \
  timeout 20 "$CHECK" play --dry --seconds 0.1 >"$RUN/none.out" 2>"$RUN/none.err"
rc=$?
[ $rc = 1 ] || fail "without a server soundcheck exited with $rc, not 1"
[ "$(wc -l <"$RUN/none.err")" = 1 ] || { cat "$RUN/none.err" >&2; fail "more than one line on stderr"; }
grep -q '^soundcheck: no sound output (.*PulseAudio.*)$' "$RUN/none.err" || {
  cat "$RUN/none.err" >&2
  fail "the reason does not name what is missing"
}
echo "no server: $(cat "$RUN/none.err")"

# A private server with a 48 kHz null sink.
export XDG_RUNTIME_DIR="$RUN/xdg" PULSE_CLIENTCONFIG="$RUN/client.conf"
unset PULSE_SERVER
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$RUN/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le" &
SERVER=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
# A steady stream of zeros keeps the sink's latency low, so the monitor delivers evenly.
pacat -p --raw --latency-msec=20 --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
KEEP=$!

for mode in dry effects; do
  flag=""
  [ $mode = dry ] && flag=--dry
  parec --raw --latency-msec=20 -d test.monitor --rate=48000 --channels=2 --format=s16le \
    >"$RUN/$mode.rec" &
  PAREC=$!
  recStart=$(date +%s.%N)
  sleep 0.3
  "$CHECK" play $flag --seconds 3 --expect "$RUN/$mode.expect" >"$RUN/$mode.out" 2>&1 ||
    { cat "$RUN/$mode.out" >&2; fail "$mode: soundcheck play failed"; }
  sleep 0.3
  kill -INT $PAREC
  wait $PAREC
  PAREC=""
  sed "s/^/$mode: /" "$RUN/$mode.out"
  "$CHECK" compare "$RUN/$mode.expect" "$RUN/$mode.rec" >"$RUN/$mode.cmp" 2>&1 ||
    { cat "$RUN/$mode.cmp" >&2; fail "$mode: the recording differs"; }
  sed "s/^/$mode: /" "$RUN/$mode.cmp"
  # Rough latency from Play to the sink: the recording's start is known to a few ms.
  playAt=$(sed -n 's/^play at //p' "$RUN/$mode.out")
  firstMs=$(sed -n 's/.*(\([0-9.]*\) ms).*/\1/p' "$RUN/$mode.cmp")
  awk -v r="$recStart" -v p="$playAt" -v f="$firstMs" \
    'BEGIN { printf "'$mode': Play to sound in the sink about %.0f ms\n", (r + f / 1000 - p) * 1000 }'
done
echo "sound device end to end: all passed"
