#!/usr/bin/env bash
# A module played by the player's render thread through the device back-end and the reverb
# and compressor chain into a private PulseAudio null sink: the recording of the sink's
# monitor must equal the module rendered offline through the same chain, bit for bit, from
# its first sound to the stop, with silence after it.
# Usage: play_song.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"
PLAY=$BUILD/tools/playcheck/playcheck
COMPARE=$BUILD/tools/soundcheck/soundcheck
MODULE=/usr/share/games/heroes/mod/menu.xm
[ -x "$PLAY" ] && [ -x "$COMPARE" ] || fail "build playcheck and soundcheck first"
[ -f "$MODULE" ] || fail "no $MODULE: install the Debian package heroes-sound-tracks"

start_sound
BOOST=""
chrt -f 10 true 2>/dev/null && BOOST="chrt -f 10"

# One run; returns 2 when the only fault is a stretch of silence inside the music.
run() { # attempt
  start_recording "$RUN/$1.rec"
  $BOOST "$PLAY" "$MODULE" 3 "$RUN/$1.expect" >"$RUN/$1.out" 2>&1 ||
    { cat "$RUN/$1.out" >&2; fail "playcheck failed"; }
  sleep 0.3
  stop_recording
  cat "$RUN/$1.out"
  if "$COMPARE" compare "$RUN/$1.expect" "$RUN/$1.rec" >"$RUN/$1.cmp" 2>&1; then
    cat "$RUN/$1.cmp"
    return 0
  fi
  cat "$RUN/$1.cmp" >&2
  grep -q ": a dropout$" "$RUN/$1.cmp" && return 2
  return 1
}

# A dropout is the server or a busy machine failing to keep the stream fed: tried again,
# up to three times. Any other difference fails at once.
for attempt in 1 2 3; do
  run $attempt
  rc=$?
  [ $rc = 0 ] && { echo "play song end to end: passed"; exit 0; }
  [ $rc = 2 ] && [ $attempt -lt 3 ] && { echo "dropout on attempt $attempt, trying again"; continue; }
  fail "the recording differs from the offline rendering"
done
