#!/usr/bin/env bash
# Renders the same real modules with xmrender and with xmp (linear interpolation, 48000 Hz,
# played once, written to a file) and prints, per file and in total, our CPU time per second
# of audio divided by xmp's. Lower is better; 0.5 means twice xmp's speed.
#   bench/xmrender_vs_xmp.sh BUILD_DIR [MODULE.xm ...]
set -euo pipefail
source "$(dirname "$0")/common.bash"
start_comparison xmrender_vs_xmp "$@"
skip_without xmp
default_modules '/usr/share/games/heroes/mod/*.xm' '/usr/share/games/vodovod/*.xm'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TIMEFORMAT='%3U %3S'

# CPU seconds (user + system) of a command, the least of three runs; its own output goes
# to /dev/null.
cpu() {
  local t best=""
  for _ in 1 2 3; do
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    best=$(awk -v best="$best" '{ s = $1 + $2; if (best == "" || s < best) best = s; printf "%.3f", best }' <<<"$t")
  done
  echo "$best"
}
# Seconds of audio in a 48000 Hz 16-bit stereo WAV, from its data size.
audio() {
  local bytes
  bytes=$(stat -c %s "$1")
  awk -v b="$bytes" 'BEGIN { printf "%.3f", (b - 44) / 192000 }'
}

printf '%-28s %9s %9s %9s %9s %7s\n' module our_cpu our_audio xmp_cpu xmp_audio ratio
total_ours=0 total_ours_audio=0 total_xmp=0 total_xmp_audio=0
for m in "${modules[@]}"; do
  ours_cpu=$(cpu "$xmrender" -q "$m" -o "$work/ours.wav")
  ours_audio=$(audio "$work/ours.wav")
  xmp_cpu=$(cpu xmp -q --norc -i linear -f 48000 -d wav -o "$work/xmp.wav" "$m")
  xmp_audio=$(audio "$work/xmp.wav")
  ratio=$(awk -v a="$ours_cpu" -v b="$ours_audio" -v c="$xmp_cpu" -v d="$xmp_audio" \
    'BEGIN { if (b > 0 && c > 0 && d > 0) printf "%.3f", (a / b) / (c / d); else print "n/a" }')
  printf '%-28s %9s %9s %9s %9s %7s\n' "$(basename "$m")" "$ours_cpu" "$ours_audio" \
    "$xmp_cpu" "$xmp_audio" "$ratio"
  total_ours=$(awk -v a="$total_ours" -v b="$ours_cpu" 'BEGIN { print a + b }')
  total_ours_audio=$(awk -v a="$total_ours_audio" -v b="$ours_audio" 'BEGIN { print a + b }')
  total_xmp=$(awk -v a="$total_xmp" -v b="$xmp_cpu" 'BEGIN { print a + b }')
  total_xmp_audio=$(awk -v a="$total_xmp_audio" -v b="$xmp_audio" 'BEGIN { print a + b }')
done
awk -v a="$total_ours" -v b="$total_ours_audio" -v c="$total_xmp" -v d="$total_xmp_audio" 'BEGIN {
  printf "%-28s %9.3f %9.1f %9.3f %9.1f %7.3f\n", "total", a, b, c, d, (a / b) / (c / d)
  printf "our CPU time per second of audio / xmp'"'"'s: %.3f (target <= 0.5, aim 0.33)\n", (a / b) / (c / d)
}'
