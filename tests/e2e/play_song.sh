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

start_recording "$RUN/rec.raw"
$BOOST "$PLAY" "$MODULE" 3 "$RUN/expect.raw" >"$RUN/play.out" 2>&1 ||
  { cat "$RUN/play.out" >&2; fail "playcheck failed"; }
stop_recording
cat "$RUN/play.out"
# The one comparison rule of the end-to-end tests: a dropout of the sound server passes,
# any other difference fails (tools/soundcheck/recording_match.h).
"$COMPARE" compare "$RUN/expect.raw" "$RUN/rec.raw" || fail "the recording differs from the offline rendering"
echo "play song end to end: passed"
