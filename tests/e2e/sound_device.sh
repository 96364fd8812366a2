#!/usr/bin/env bash
# The program's sound output end to end. With no sound server, opening the device fails at
# once with one line saying why. With a private PulseAudio server and a 48 kHz null sink, a
# known signal streamed through the device back-end, dry and through the effects chain (and
# dry through ALSA, the fallback), is recorded from the sink's monitor and must match the
# expected output bit for bit, by the end-to-end tests' one rule (a dropout of the sound
# server passes, any other difference fails). When the server goes away meanwhile, playing
# goes on silently.
# Usage: sound_device.sh BUILD_DIR
BUILD=$1
E2E_PROGRAM=no
# The keep-alive stream's latency is long, and so is the recorder's, so that neither
# shrinks the sink's buffering.
SINK_LATENCY_MS=200
source "$(dirname "$0")/common.bash"
CHECK=$BUILD/tools/soundcheck/soundcheck
[ -x "$CHECK" ] || fail "no $CHECK"

# No server anywhere: a server address where none listens, and an ALSA with an empty
# configuration (so that a machine's own sound card is not found either).
mkdir -m 700 "$RUN/empty"
: >"$RUN/alsa.conf"
PULSE_SERVER="unix:$RUN/empty/none" XDG_RUNTIME_DIR="$RUN/empty" ALSA_CONFIG_PATH="$RUN/alsa.conf" \
  timeout 20 "$CHECK" play --dry --seconds 0.1 >"$RUN/none.out" 2>"$RUN/none.err"
rc=$?
[ $rc = 1 ] || fail "without a server soundcheck exited with $rc, not 1"
[ "$(wc -l <"$RUN/none.err")" = 1 ] || { cat "$RUN/none.err" >&2; fail "more than one line on stderr"; }
grep -q '^soundcheck: cannot open the sound device: no sound output (.*PulseAudio.*)$' "$RUN/none.err" || {
  cat "$RUN/none.err" >&2
  fail "the reason does not name what is missing"
}
echo "no server: $(cat "$RUN/none.err")"

start_sound
# The client library's thread that carries the stream to the server runs at the program's
# priority: real-time where granted, as for the server.
BOOST=""
chrt -f 10 true 2>/dev/null && BOOST="chrt -f 10"
for mode in dry effects alsa; do
  flag=""
  [ $mode = dry ] && flag=--dry
  [ $mode = alsa ] && flag="--dry --alsa"  # ALSA's default device, PulseAudio's plugin
  start_recording "$RUN/$mode.rec"
  $BOOST "$CHECK" play $flag --seconds 3 --expect "$RUN/$mode.expect" >"$RUN/$mode.out" 2>&1 ||
    { cat "$RUN/$mode.out" >&2; fail "$mode: soundcheck play failed"; }
  stop_recording
  sed "s/^/$mode: /" "$RUN/$mode.out"
  "$CHECK" compare "$RUN/$mode.expect" "$RUN/$mode.rec" >"$RUN/$mode.cmp" 2>&1
  rc=$?
  sed "s/^/$mode: /" "$RUN/$mode.cmp"
  [ $rc = 0 ] || fail "$mode: the recording differs"
done

# The server goes away while the program plays: the device back-end notices, ends its
# stream without spinning, and its cursor goes on with the clock, so the writer keeps
# refilling to the end (3 s is about 140 blocks; a cursor that stopped with the server,
# after 1 s, would give about 47).
"$CHECK" play --dry --seconds 3 >"$RUN/lost.out" 2>"$RUN/lost.err" &
CHECKPID=$!
# Once it plays (its first line says it opened the device), the server goes.
poll 5 "soundcheck to open the device" grep -q '^opened' "$RUN/lost.out"
poll 5 "soundcheck to play" grep -q '^play at' "$RUN/lost.out"
kill $KEEP_PID $SERVER_PID
wait $KEEP_PID $SERVER_PID 2>/dev/null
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
