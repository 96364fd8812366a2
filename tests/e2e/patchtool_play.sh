#!/usr/bin/env bash
# patchtool play through a real sound server: a 500 Hz sine Patch played at C-5 sounds an
# octave higher (1000 Hz) for half its rendered length; with no sound server it fails
# with a message.
BUILD=$(cd "$1" && pwd)
source "$(dirname "$0")/common.bash"
TOOL=$BUILD/tools/patchtool/patchtool
[ -x "$TOOL" ] || { echo "SKIP: no $TOOL in this build"; exit 77; }

# 80 units: 40960 samples, 0.929 s at 44100 Hz; the engine's frequency 1000 is 500 Hz.
printf 'length 80\nsine frequency=1000 amplitude=20000\nend\n' >"$RUN/sine.patch"

"$TOOL" play "$RUN/sine.patch" >"$RUN/out" 2>&1 && fail "played without a sound server"
grep -q "no sound output" "$RUN/out" || fail "message without a server: $(cat "$RUN/out")"

start_sound
start_recording "$RUN/rec.raw"
"$TOOL" play "$RUN/sine.patch" --note C-5 >"$RUN/out" 2>&1 || fail "play: $(cat "$RUN/out")"
grep -q "playing at C-5 for 0.46 s" "$RUN/out" || fail "summary: $(cat "$RUN/out")"
stop_recording

# The sound between the silences: its length and its pitch from zero crossings.
sox -t raw -r 48000 -e signed -b 16 -c 2 "$RUN/rec.raw" "$RUN/sound.wav" remix 1 \
  silence 1 1 0.5% reverse silence 1 1 0.5% reverse
read -r seconds frequency < <(sox "$RUN/sound.wav" -n stat 2>&1 |
  awk '/Length/ {l = $3} /Rough/ {f = $3} END {print l, f}')
echo "sound: $seconds s, about $frequency Hz"
awk -v s="$seconds" 'BEGIN {exit !(s > 0.44 && s < 0.48)}' || fail "sound lasts $seconds s, not 0.46 s"
awk -v f="$frequency" 'BEGIN {exit !(f > 980 && f < 1020)}' || fail "pitch $frequency Hz, not 1000 Hz"
echo "patchtool play: all checks passed"
