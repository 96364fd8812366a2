#!/usr/bin/env bash
# The program's sound output end to end. With no sound server, opening the device fails at
# once with one line saying why. With a private PulseAudio server and a 48 kHz null sink, a
# known signal streamed through the device back-end, dry and through the effects chain (and
# dry through ALSA, the fallback), is recorded from the sink's monitor and must match the
# expected output bit for bit. When the server goes away meanwhile, playing goes on silently.
# Usage: sound_device.sh BUILD_DIR
set -uo pipefail
CHECK=$1/tools/soundcheck/soundcheck
RUN=$(mktemp -d)
SERVER="" KEEP="" PAREC=""
cleanup() {
  for p in $PAREC $KEEP $SERVER; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
  [ -n "${KEEP_RUN:-}" ] && echo "kept $RUN" >&2 || rm -rf "$RUN"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$CHECK" ] || fail "no $CHECK"

# No server anywhere: a server address where none listens, no autospawn, and an ALSA with
# an empty configuration (so that a machine's own sound card is not found either).
mkdir -m 700 "$RUN/empty"
printf 'autospawn = no\n' >"$RUN/client.conf"
: >"$RUN/alsa.conf"
PULSE_SERVER="unix:$RUN/empty/none" XDG_RUNTIME_DIR="$RUN/empty" \
  PULSE_CLIENTCONFIG="$RUN/client.conf" ALSA_CONFIG_PATH="$RUN/alsa.conf" \
  timeout 20 "$CHECK" play --dry --seconds 0.1 >"$RUN/none.out" 2>"$RUN/none.err"
rc=$?
[ $rc = 1 ] || fail "without a server soundcheck exited with $rc, not 1"
[ "$(wc -l <"$RUN/none.err")" = 1 ] || { cat "$RUN/none.err" >&2; fail "more than one line on stderr"; }
grep -q '^soundcheck: cannot open the sound device: no sound output (.*PulseAudio.*)$' "$RUN/none.err" || {
  cat "$RUN/none.err" >&2
  fail "the reason does not name what is missing"
}
echo "no server: $(cat "$RUN/none.err")"

# A private server with a 48 kHz null sink.
SERVER_BOOST=""
chrt -r 10 true 2>/dev/null && SERVER_BOOST="chrt -r 10"
export XDG_RUNTIME_DIR="$RUN/xdg" PULSE_CLIENTCONFIG="$RUN/client.conf"
unset PULSE_SERVER
mkdir -m 700 "$XDG_RUNTIME_DIR"
$SERVER_BOOST pulseaudio -n --exit-idle-time=-1 --disallow-exit --log-target="file:$RUN/pulse.log" \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=test rate=48000 channels=2 format=s16le norewinds=1" &
SERVER=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
# A steady stream of zeros keeps the sink running, so the monitor delivers evenly. Its
# latency is long, and so is the recorder's, so that neither shrinks the sink's buffering.
pacat -p --raw --latency-msec=200 --rate=48000 --channels=2 --format=s16le -d test </dev/zero &
KEEP=$!
# A null sink that started idle sleeps out its longest latency (2 s) before it serves new
# streams: until then a new stream stalls after its first blocks.
sleep 2.5

# The client library's thread that carries the stream to the server runs at the program's
# priority, and so does the server's main thread at the server's: on a machine busy with
# other tests, real-time priority for both keeps the stream fed (where it is granted).
BOOST=""
chrt -f 10 true 2>/dev/null && BOOST="chrt -f 10"
# One run: play the signal while recording the monitor, then compare. Returns 2 when the
# fault is a stretch of silence inside the signal.
run() { # mode
  local mode=$1 flag=""
  [ $mode = dry ] && flag=--dry
  [ $mode = alsa ] && flag="--dry --alsa"  # ALSA's default device, PulseAudio's plugin
  parec --raw --latency-msec=200 -d test.monitor --rate=48000 --channels=2 --format=s16le \
    >"$RUN/$mode.rec" &
  PAREC=$!
  sleep 0.3
  $BOOST "$CHECK" play $flag --seconds 3 --expect "$RUN/$mode.expect" >"$RUN/$mode.out" 2>&1 ||
    { cat "$RUN/$mode.out" >&2; fail "$mode: soundcheck play failed"; }
  sleep 0.3
  kill -INT $PAREC
  wait $PAREC
  PAREC=""
  sed "s/^/$mode: /" "$RUN/$mode.out"
  if "$CHECK" compare "$RUN/$mode.expect" "$RUN/$mode.rec" >"$RUN/$mode.cmp" 2>&1; then
    sed "s/^/$mode: /" "$RUN/$mode.cmp"
    return 0
  fi
  sed "s/^/$mode: /" "$RUN/$mode.cmp" >&2
  grep -q ": a dropout$" "$RUN/$mode.cmp" && return 2
  return 1
}

# A dropout is the audio server or the machine failing to keep the stream fed (the
# callback's own time is printed above: a fraction of a millisecond); on a machine busy
# with other tests it can happen, so a run with a dropout is tried again, up to three
# times. Any other difference fails at once.
for mode in dry effects alsa; do
  for attempt in 1 2 3; do
    run $mode
    rc=$?
    [ $rc = 0 ] && break
    [ $rc = 2 ] && [ $attempt -lt 3 ] && { echo "$mode: dropout on attempt $attempt, trying again"; continue; }
    fail "$mode: the recording differs"
  done
done
# The server goes away while the program plays: the device back-end notices, ends its
# stream without spinning, and its cursor goes on with the clock, so the writer keeps
# refilling to the end (3 s is about 140 blocks; a cursor that stopped with the server,
# after 1 s, would give about 47).
"$CHECK" play --dry --seconds 3 >"$RUN/lost.out" 2>"$RUN/lost.err" &
CHECKPID=$!
sleep 1
kill $KEEP $SERVER
wait $KEEP $SERVER 2>/dev/null
KEEP="" SERVER=""
wait $CHECKPID
rc=$?
sed "s/^/server gone: /" "$RUN/lost.out" "$RUN/lost.err"
[ $rc = 1 ] || fail "server gone: soundcheck exited with $rc, not 1"
grep -q "^soundcheck: the sound device went away while playing$" "$RUN/lost.err" ||
  fail "server gone: not reported"
refilled=$(sed -n 's/^refilled \([0-9]*\) blocks.*/\1/p' "$RUN/lost.out")
[ "${refilled:-0}" -ge 100 ] || fail "server gone: only $refilled blocks refilled"
cpu=$(sed -n 's/.*; \([0-9.]*\) s of processor time$/\1/p' "$RUN/lost.out")
awk -v c="$cpu" 'BEGIN { exit !(c < 1.0) }' || fail "server gone: $cpu s of processor time in 3 s"
echo "sound device end to end: all passed"
