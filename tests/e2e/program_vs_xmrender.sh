#!/usr/bin/env bash
# What the program plays equals `xmrender --program` of its song. The program (the test
# build with the short fade song) is recorded from a null sink, and both streams are aligned
# at the recording's first sound. Up to one block before the offline render's first volume
# step they must be the same bit for bit. The fade's steps fall on a block boundary that the
# program's main loop sees one block earlier or later from run to run, so from there each
# block's level must be within one volume step (2 dB) of the offline block's; and the
# program's sound must end where the offline render's does, less what the device had queued.
# Usage: program_vs_xmrender.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"
FADE_APP=$BUILD/tests/e2e/execmusic_fade
SONG=$BUILD/tests/e2e/fade_song/song.xm
XMRENDER=$BUILD/tools/xmrender/xmrender
[ -x "$FADE_APP" ] && [ -f "$SONG" ] || fail "no $FADE_APP or $SONG"
[ -x "$XMRENDER" ] || fail "no $XMRENDER"
BLOCK=1024

"$XMRENDER" "$SONG" -o "$RUN/expected.wav" --program -q 2>"$RUN/xmrender.err" ||
  fail "xmrender --program: $(cat "$RUN/xmrender.err")"
# xmrender --program says where the first volume step and the end lie, in frames.
read -r FADE_FRAME END_FRAME < <("$XMRENDER" "$SONG" -o "$RUN/again.wav" --program 2>&1 >/dev/null |
  sed -n 's/.*first volume step at frame \([0-9]*\) .*end at frame \([0-9]*\) .*/\1 \2/p')
[ -n "${FADE_FRAME:-}" ] || fail "xmrender --program did not report its fade and end"
cmp -s "$RUN/expected.wav" "$RUN/again.wav" || fail "two renders of xmrender --program differ"
sox "$RUN/expected.wav" -t s16 "$RUN/expected.raw"
# Up to the first volume step --program is --effects: the same song through the same chain.
"$XMRENDER" "$SONG" -o "$RUN/effects.wav" --effects -q || fail "xmrender --effects failed"
cmp -i 44 -n $((4 * FADE_FRAME)) "$RUN/expected.wav" "$RUN/effects.wav" ||
  fail "xmrender --program and --effects differ before the fade"
"$XMRENDER" "$SONG" -o "$RUN/dry.wav" -q || fail "xmrender failed"
cmp -s -i 44 -n $((4 * FADE_FRAME)) "$RUN/dry.wav" "$RUN/effects.wav" &&
  fail "xmrender --effects is the same as without effects"

start_display
start_sound
# First sound: the first frame that is not zero, in frames.
first_sound() {
  od -An -v -td4 -w4 "$1" | awk '$1 != 0 {print NR - 1; found = 1; exit} END {if (!found) print -1}'
}
exp_start=$(first_sound "$RUN/expected.raw")
# The player rewinds the buffer before it writes the song's first block, so the recording's
# first sound is the song's first sound: the two streams are compared from there.
start_recording "$RUN/rec.raw"
"$FADE_APP" >"$RUN/app.out" 2>"$RUN/app.err" &
APP_PID=$!
PIDS+=($APP_PID)
wait_exit $APP_PID 30
[ "$EXIT_CODE" = 0 ] || { cat "$RUN/app.err" >&2; fail "the program gave '$EXIT_CODE', not exit code 0"; }
# What the device still holds reaches the sink within its queue: 10 blocks are plenty.
for _ in $(seq 100); do
  size=$(stat -c %s "$RUN/rec.raw")
  sleep 0.05
  (($(stat -c %s "$RUN/rec.raw") - size >= 4 * BLOCK * 10)) && break
done
stop_recording
rec_start=$(first_sound "$RUN/rec.raw")
((rec_start >= 0)) || fail "the recording is silent"
rec_at=$rec_start
exp_at=$exp_start
echo "first sound: frame $rec_start of the recording, frame $exp_start of xmrender --program"
exact=$((FADE_FRAME - BLOCK - exp_at))
((exact > 0)) || fail "the fade begins before the comparison can start"
# One pass over both streams from the aligned frames: the recording must be the expected
# stream bit for bit up to one block before the fade, and from there hold each block's level
# within one volume step (2 dB) of the expected block's, up to 10 blocks before the end
# (blocks below 30 dB, where rounding decides, are not compared). A dropout of the sound
# server, a run of frames that are exactly zero where the expected stream has sound, after
# which the recording goes on where it broke off, is let through, up to three of them.
frames() { # file, first frame: one line per frame, left and right
  tail -c +$((4 * $2 + 1)) "$1" | od -An -v -td2 -w4
}
awk -v exact=$exact -v dropfile="$RUN/dropped" -v blocks=$(((END_FRAME - exp_at) / BLOCK - 10)) \
    -v B=$BLOCK -v first=$((exp_at / BLOCK)) '
  # One recorded frame against expected frame k.
  function take(l, r) {
    if (k < exact && (l != el[k] || r != er[k])) {
      printf "frame %d differs: %d %d recorded, %d %d expected\n", k, l, r, el[k], er[k]
      bad = 1; return 0
    }
    rs += l * l + r * r; es += el[k] * el[k] + er[k] * er[k]; k++
    if (k % B == 0) {
      if (k > exact && es > 0) {
        rd = rs > 0 ? 10 * log(rs / (2 * B)) / log(10) : -200
        ed = 10 * log(es / (2 * B)) / log(10)
        d = rd > ed ? rd - ed : ed - rd
        if (ed > 30) {
          compared++
          if (d > worst) worst = d
          if (d > 2.05) {printf "block %d: %.2f dB recorded, %.2f dB expected\n", first + k / B - 1, rd, ed; bad = 1}
        }
      }
      rs = es = 0
    }
    return 1
  }
  BEGIN {k = 0; worst = 0}
  FNR == NR {el[NR - 1] = $1; er[NR - 1] = $2; next}
  k >= blocks * B || bad {exit}
  # A run of zero frames is held back until it ends: a dropout when it is long (the
  # server fills at least a period), ordinary frames otherwise.
  $1 == 0 && $2 == 0 {zeros++; next}
  {
    if (zeros >= 32 && (el[k] != 0 || er[k] != 0)) {
      dropouts++; dropped += zeros
      printf "dropout of %d frames at expected frame %d\n", zeros, k
    } else {
      for (; zeros > 0 && !bad; zeros--) take(0, 0)
    }
    zeros = 0
    if (!bad) take($1, $2)
  }
  END {
    if (dropouts > 3) {printf "%d dropouts, more than 3\n", dropouts; bad = 1}
    if (!bad && k < blocks * B) {printf "the recording ends at expected frame %d\n", k; bad = 1}
    printf "compared %d frames: the first %d bit for bit, then %d fade blocks within %.2f dB; %d dropouts\n",
      k, exact, compared, worst, dropouts
    print dropped + 0 > dropfile
    exit bad
  }' <(frames "$RUN/expected.raw" $exp_at) <(frames "$RUN/rec.raw" $rec_at) ||
  { cp "$RUN/rec.raw" "$RUN/expected.raw" /tmp/; fail "the program does not play what xmrender --program renders"; }

# The end: the last sound of the recording lies near the offline render's
# (at the low end of the fade the volume table turns the last blocks into zeros in both).
last_sound() {
  od -An -v -td4 -w4 "$1" | awk '$1 != 0 {last = NR} END {print last + 0}'
}
rec_end=$(($(last_sound "$RUN/rec.raw") - rec_at - $(cat "$RUN/dropped")))
exp_end=$(($(last_sound "$RUN/expected.raw") - exp_at))
echo "last sound: $rec_end frames after the aligned frame in the recording, $exp_end in" \
  "xmrender --program (which ends $((END_FRAME - exp_at)) frames after it)"
# The program stops the stream at once: what the device had queued (up to 8 blocks) is not
# heard.
((rec_end >= exp_end - 10 * BLOCK && rec_end <= exp_end + 2 * BLOCK)) ||
  fail "the program's sound ended $((rec_end - exp_end)) frames away from xmrender --program's"
echo "program against xmrender --program: all passed"
