#!/usr/bin/env bash
# How long real songs last played once: xmrender (the player's end rule) against xmp and
# openmpt123, per song in frames at 48000 Hz, and the songs where ours differs from xmp by
# more than a tick although xmp and openmpt123 agree with each other to within one.
#   bench/song_lengths.sh BUILD_DIR [MODULE.xm ...]
# The songs default to the corpus and the games' songs that ./run bench installs. openmpt123
# adds a tail of silence of its own (about 4800 frames), taken off before comparing.
set -euo pipefail
source "$(dirname "$0")/common.bash"
start_comparison song_lengths "$@"
skip_without xmp openmpt123
default_modules '/usr/share/games/heroes/mod/*.xm' '/usr/share/games/vodovod/*.xm' "${GAME_SONGS[@]}"

OPENMPT_TAIL=4800
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames_of() { echo $((($(stat -c %s "$1") - $2) / 4)); }
songs=0 ended=0 equal=0 worst=0 worst_song="" departs=()
printf '%-36s %10s %10s %10s %6s\n' song ours xmp openmpt123 tick
for m in "${modules[@]}"; do
  songs=$((songs + 1))
  # A song that does not end by itself renders until xmrender's maximum: it did not end.
  "$xmrender" -q "$m" -o "$work/ours.wav" 2>"$work/ours.err" || { cat "$work/ours.err" >&2; continue; }
  grep -q "cut at the maximum" "$work/ours.err" || ended=$((ended + 1))
  xmp -q --norc -f 48000 -o "$work/xmp.raw" "$m" >/dev/null 2>&1
  openmpt123 -q --batch --force --samplerate 48000 --no-float -o "$work/openmpt.wav" "$m" >/dev/null 2>&1
  ours=$(frames_of "$work/ours.wav" 44) xmp=$(frames_of "$work/xmp.raw" 0)
  openmpt=$(($(frames_of "$work/openmpt.wav" 44) - OPENMPT_TAIL))
  # The header's initial BPM, a 16-bit word at offset 78: a tick is 120000 / BPM frames.
  bpm=$(od -An -tu2 -j78 -N2 "$m" | tr -d ' ')
  tick=$((120000 / (bpm > 0 ? bpm : 1)))
  name=$(sed -E 's#^/usr/share/(games/)?([^/]+)/.*#\2#' <<<"$m")/$(basename "$m")
  printf '%-36s %10s %10s %10s %6s\n' "$name" "$ours" "$xmp" "$openmpt" "$tick"
  difference=$((ours > xmp ? ours - xmp : xmp - ours))
  peers=$((xmp > openmpt ? xmp - openmpt : openmpt - xmp))
  ((difference == 0)) && equal=$((equal + 1))
  if ((peers <= tick)); then
    ((difference > worst)) && worst=$difference worst_song=$name
    ((difference > tick)) && departs+=("$name ($difference frames)")
  fi
done
echo "$songs songs: $ended end played once; $equal last exactly as long as in xmp"
echo "where xmp and openmpt123 agree: the largest difference from xmp is $worst frames${worst_song:+ ($worst_song)}"
((${#departs[@]} == 0)) || echo "more than a tick from both peers: ${departs[*]}"
