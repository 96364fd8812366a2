#!/usr/bin/env bash
# Renders real songs with xmrender (the exact player, and --tracker), xmp and openmpt123 (all
# at 48000 Hz with linear interpolation and full stereo separation, each song at most 180 s)
# and prints, per song and pair, the 95th-percentile level difference, the correlation of
# the 50 ms level envelopes and the 1/3-octave spectral difference (bench/peer_compare.py),
# then the songs where our player departs from a peer by more than the peers from each other.
#   bench/peer_compare.sh BUILD_DIR [MODULE.xm ...]
# The songs default to the corpus (heroes-sound-tracks, vodovod) and the games' songs that
# ./run bench installs (GAME_SONGS).
set -euo pipefail
source "$(dirname "$0")/common.bash"
start_comparison peer_compare "$@"
skip_without xmp openmpt123 /usr/bin/python3
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "peer_compare: python3-numpy is not installed; skipped" >&2; exit 0; }
default_modules '/usr/share/games/heroes/mod/*.xm' '/usr/share/games/vodovod/*.xm' "${GAME_SONGS[@]}"

seconds=180
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=()
for m in "${modules[@]}"; do
  # Songs of the same file name in different games stay apart: game_song.
  name=$(basename "$(dirname "$m")")_$(basename "$m" .xm)
  names+=("$name")
  "$xmrender" -q -t $seconds "$m" -o "$work/$name.ours.wav" 2>/dev/null
  "$xmrender" -q -t $seconds --tracker "$m" -o "$work/$name.tracker.wav" 2>/dev/null
  xmp -q --norc -i linear -f 48000 -P 100 -t $seconds -d wav -o "$work/$name.xmp.wav" "$m" >/dev/null 2>&1
  openmpt123 --batch -q --force --samplerate 48000 --no-float --filter 2 --dither 0 --stereo 100 \
    --end-time $seconds -o "$work/$name.openmpt.wav" "$m" >/dev/null 2>&1
done
/usr/bin/python3 "$(dirname "$0")/peer_compare.py" "$work" "${names[@]}"
