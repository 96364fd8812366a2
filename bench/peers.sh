#!/usr/bin/env bash
# The program and our player side by side with xmp and openmpt123 (Debian's packages), in
# one run, each figure printed with ours first:
#   - first sound: exec to the first non-silent sample in a PulseAudio null sink, for the
#     program, xmplayer and xmp playing the song (median of RUNS), and the same less the
#     song's own lead-in of silence: the time to the song's first frame;
#   - live CPU: user + system seconds of 40 s of the song played into the sink, for the
#     program, xmplayer and xmp, with their peak resident memory;
#   - offline rendering: user CPU of rendering every module of the corpus and of the games'
#     songs that ./run installs for it (63 songs in all) to WAV with
#     xmrender, xmp and openmpt123 (linear interpolation, 48000 Hz, played once), the
#     players taking turns on each module, the mean of ROUNDS rounds per module and player
#     (user time is sampled by the scheduler's tick, so the least of a few would read short).
# Usage: peers.sh BUILD_DIR [RUNS] [ROUNDS] [LIVE_SECONDS]
BUILD=$1
RUNS=${2:-7}
ROUNDS=${3:-3}
LIVE_SECONDS=${4:-40}
source "$(dirname "$0")/../tests/e2e/common.bash"
SONG=$BUILD/resources/song.xm
XMPLAYER=$BUILD/tools/xmplayer/xmplayer
XMRENDER=$BUILD/tools/xmrender/xmrender
for f in "$SONG" "$XMPLAYER" "$XMRENDER"; do [ -e "$f" ] || fail "no $f in this build"; done
for p in xmp openmpt123; do command -v $p >/dev/null || fail "no $p: install the Debian package $p"; done
mapfile -t MODULES < <(grep -o '"/usr/share/[^"]*\.xm"' "$SRC/tests/corpus.h" | tr -d '"')
for m in "${MODULES[@]}"; do [ -f "$m" ] || fail "no $m: install heroes-sound-tracks and vodovod"; done
source "$SRC/bench/common.bash"
modules=()
add_modules "${GAME_SONGS[@]}"
GAME_MODULES=("${modules[@]}")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# CPU seconds (user + system) and peak resident memory (MB) of a running process.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"; }
peak_mb() { awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

# The players, as the commands that play the song on the sink until they are stopped.
play_program() { exec "$BUILD/app/execmusic"; }
play_xmplayer() { exec "$XMPLAYER" --loop "$SONG"; }
play_xmp() { exec xmp -q --norc --nocmd -l -i linear -f 48000 -d pulseaudio "$SONG"; }
PLAYERS=(program xmplayer xmp)

start_display
start_sound

# Starts player $1 with its output in $RUN/err; sets PID.
launch() {
  "play_$1" </dev/null >/dev/null 2>"$RUN/err" &
  PID=$!
  PIDS+=($PID)
}
finish() {
  kill -TERM "$PID" 2>/dev/null
  wait_exit "$PID" 10
  [ "$EXIT_CODE" != running ] || { kill -KILL "$PID"; wait "$PID" 2>/dev/null; }
}

# The song itself opens with silence: its first non-silent sample, by the same rule, in what
# the program plays (the effects chain) and in what the players play (the song dry). The time
# to the song's first frame is the time to the first sound less that lead-in.
lead_in_ms() { # xmrender options
  "$XMRENDER" "$SONG" "$@" -t 2 -o "$RUN/lead.wav" >/dev/null 2>&1
  tail -c +45 "$RUN/lead.wav" >"$RUN/lead.raw"
  read -r first _ _ < <("$CHECK" onset "$RUN/lead.raw")
  awk -v f="$first" 'BEGIN { printf "%.1f", f / 48 }'
}
LEAD_PROGRAM=$(lead_in_ms -p)
LEAD_DRY=$(lead_in_ms)
# xmp renders the opening its own way (its first sound comes earlier than ours), so our
# lead-in says nothing of its first frame.
lead_of() { case $1 in program) echo "$LEAD_PROGRAM" ;; xmplayer) echo "$LEAD_DRY" ;; *) echo "" ;; esac; }
first_frame() { [ -n "$2" ] && awk -v m="$1" -v l="$2" 'BEGIN { printf "%.1f ms", m - l }' || echo "n/a"; }
echo "== first sound: exec to the first non-silent sample in the sink, ms (median of $RUNS, range)"
echo "   the song's own lead-in of silence: $LEAD_PROGRAM ms as the program plays it, $LEAD_DRY ms dry"
for p in "${PLAYERS[@]}"; do : >"$RUN/start.$p"; done
# The players take turns, so that a change in the machine's load falls on all of them.
for _ in $(seq "$RUNS"); do
  for p in "${PLAYERS[@]}"; do
    start_recording "$RUN/rec.raw"
    sleep 0.2
    # The frames recorded so far mark the moment of the exec; the recording runs about
    # 20 ms behind the sink, so every player's time reads up to that much long.
    atExec=$(($(stat -c %s "$RUN/rec.raw") / 4))
    launch "$p"
    if [ "$p" = program ]; then
      [ -n "$(wait_for_window "$CAPTION" 10)" ] || { cat "$RUN/err" >&2; fail "no window"; }
    fi
    sleep 1.5
    running "$PID" || { cat "$RUN/err" >&2; fail "$p ended early"; }
    finish
    stop_recording
    read -r first _ _ < <("$CHECK" onset "$RUN/rec.raw")
    ((first >= 0)) || fail "$p: no sound in the sink"
    awk -v f="$first" -v e="$atExec" 'BEGIN { printf "%.1f\n", (f - e) / 48 }' >>"$RUN/start.$p"
  done
done
for p in "${PLAYERS[@]}"; do
  m=$(median <"$RUN/start.$p")
  printf '  %-9s %7s ms  (%s); to the song'"'"'s first frame %s\n' "$p" "$m" "$(range <"$RUN/start.$p")" \
    "$(first_frame "$m" "$(lead_of "$p")")"
done

echo "== live: $LIVE_SECONDS s of the song into the sink: CPU s (user + system), peak resident MB"
for p in "${PLAYERS[@]}"; do
  launch "$p"
  sleep "$LIVE_SECONDS"
  running "$PID" || { cat "$RUN/err" >&2; fail "$p ended early"; }
  cpu=$(cpu_of "$PID") mb=$(peak_mb "$PID")
  finish
  echo "$cpu" >"$RUN/cpu.$p"
  echo "$mb" >"$RUN/mb.$p"
  printf '  %-9s %6s s CPU  %6s MB\n' "$p" "$cpu" "$mb"
done

OFFLINE_MODULES=("${MODULES[@]}" "${GAME_MODULES[@]}")
echo "== offline: ${#OFFLINE_MODULES[@]} modules rendered to WAV, user CPU s (mean of $ROUNDS rounds per module)"
TIMEFORMAT=%3U
out=/dev/shm/peers.$$
[ -d /dev/shm ] || out=$RUN/peers
mkdir -p "$out"
trap 'rm -rf "$out"; cleanup' EXIT
render_ours() { "$XMRENDER" -q "$1" -o "$out/ours.wav"; }
render_xmp() { xmp -q --norc -i linear -f 48000 -d wav -o "$out/xmp.wav" "$1"; }
render_openmpt() { openmpt123 -q --batch --filter 2 --no-float --samplerate 48000 --force -o "$out/openmpt.wav" "$1"; }
RENDERERS=(ours xmp openmpt)
declare -A mean audio total_cpu total_audio
for r in "${RENDERERS[@]}"; do total_cpu[$r]=0 total_audio[$r]=0; done
for m in "${OFFLINE_MODULES[@]}"; do
  for r in "${RENDERERS[@]}"; do mean[$r]=0; done
  for _ in $(seq "$ROUNDS"); do
    for r in "${RENDERERS[@]}"; do
      t=$({ time "render_$r" "$m" >/dev/null 2>&1; } 2>&1) || fail "$r could not render $m"
      mean[$r]=$(awk -v b="${mean[$r]}" -v t="$t" -v n="$ROUNDS" 'BEGIN { printf "%.4f", b + t / n }')
    done
  done
  for r in "${RENDERERS[@]}"; do
    audio[$r]=$(awk -v b="$(stat -c %s "$out/$r.wav")" 'BEGIN { printf "%.3f", (b - 44) / 192000 }')
    total_cpu[$r]=$(awk -v a="${total_cpu[$r]}" -v b="${mean[$r]}" 'BEGIN { print a + b }')
    total_audio[$r]=$(awk -v a="${total_audio[$r]}" -v b="${audio[$r]}" 'BEGIN { print a + b }')
  done
  printf '  %-16s ours %6.3f s for %7.1f s   xmp %6.3f s for %7.1f s   openmpt123 %6.3f s for %7.1f s\n' \
    "$(basename "$m")" "${mean[ours]}" "${audio[ours]}" "${mean[xmp]}" "${audio[xmp]}" "${mean[openmpt]}" "${audio[openmpt]}"
done
declare -A speed
for r in "${RENDERERS[@]}"; do
  speed[$r]=$(awk -v c="${total_cpu[$r]}" -v a="${total_audio[$r]}" 'BEGIN { printf "%.0f", a / c }')
  printf '  %-9s %8.3f s user CPU for %7.1f s of audio: %6s x real time\n' "$r" "${total_cpu[$r]}" "${total_audio[$r]}" "${speed[$r]}"
done

echo "== summary (ours first; the goal in brackets)"
ps=$(median <"$RUN/start.program") xs=$(median <"$RUN/start.xmplayer") ms=$(median <"$RUN/start.xmp")
echo "first sound:  program $ps ms, xmplayer $xs ms, xmp $ms ms; program / xmp $(ratio "$ps" "$ms") [program <= 150 ms]"
pf=$(awk -v m="$ps" -v l="$LEAD_PROGRAM" 'BEGIN { printf "%.1f", m - l }')
xf=$(awk -v m="$xs" -v l="$LEAD_DRY" 'BEGIN { printf "%.1f", m - l }')
echo "  less the song's lead-in ($LEAD_PROGRAM ms): program $pf ms, xmplayer $xf ms to the song's first frame"
pc=$(cat "$RUN/cpu.program") xc=$(cat "$RUN/cpu.xmplayer") mc=$(cat "$RUN/cpu.xmp")
echo "live CPU:     program $pc s, xmplayer $xc s, xmp $mc s; program / xmp $(ratio "$pc" "$mc"), xmplayer / xmp $(ratio "$xc" "$mc") [<= 1]"
echo "offline:      ours ${speed[ours]}x, xmp ${speed[xmp]}x, openmpt123 ${speed[openmpt]}x real time;" \
  "ours / xmp $(ratio "${speed[ours]}" "${speed[xmp]}"), ours / openmpt123 $(ratio "${speed[ours]}" "${speed[openmpt]}") [ours / xmp >= 5]"
echo "peak memory:  program $(cat "$RUN/mb.program") MB, xmplayer $(cat "$RUN/mb.xmplayer") MB, xmp $(cat "$RUN/mb.xmp") MB [program <= 48 MB]"
