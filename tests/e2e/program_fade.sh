#!/usr/bin/env bash
# The fade-out and the end, with a test build of the program that embeds a short song: a
# steady sound over 29 order positions, 0 to 23 one row each, 24 to 28 64 rows each of 25 ms.
# In its window, with nothing happening on the screen, the recorded level steps down the
# volume table over orders 24 to 27 (each step as loud as an offline render at its index,
# and as long as its rows), and the program ends by itself at order 28.
# Usage: program_fade.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"
FADE_APP=$BUILD/tests/e2e/execmusic_fade
[ -x "$FADE_APP" ] || fail "no $FADE_APP"
ROW_FRAMES=1200  # speed 2 at 200 BPM: two ticks of 600 frames
LOOP_FRAMES=2080  # the looped sound repeats every 2080 frames

# The song offline at every volume index, for the level of each step.
XMRENDER=$BUILD/tools/xmrender/xmrender
for i in $(seq 0 25); do
  "$XMRENDER" "$BUILD/tests/e2e/fade_song/song.xm" -o "$RUN/v$i.wav" -v $i -t 0.5 -q 2>/dev/null ||
    fail "the offline render failed"
done

start_display
start_sound
start_recording "$RUN/rec.raw"
started=$(now_ms)
"$FADE_APP" >"$RUN/app.out" 2>"$RUN/app.err" &
APP_PID=$!
PIDS+=($APP_PID)
# 24 + 256 rows until order 28 is heard: 7 s; a song that wraps instead plays 8.6 s more.
wait_exit $APP_PID 30
ended=$(now_ms)
[ "$EXIT_CODE" = running ] && dump_stacks $APP_PID
[ "$EXIT_CODE" = 0 ] || { cat "$RUN/app.err" >&2; fail "the program gave '$EXIT_CODE', not exit code 0"; }
echo "the program ended by itself with exit code 0 after $((ended - started)) ms"
# Where the sound stopped, and that it did not wrap and fade again, the recording tells.
stop_recording 300
"$CHECK" fade "$RUN/rec.raw" $ROW_FRAMES $LOOP_FRAMES "$RUN" || fail "the fade does not follow the table"
echo "program fade end to end: all passed"
