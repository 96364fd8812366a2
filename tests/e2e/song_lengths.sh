#!/usr/bin/env bash
# Played once, every module of the corpus (tests/corpus.h) lasts as long in xmrender as in
# xmp, to within one tick at its initial tempo, whichever way its order list ends: at its
# end, by a pattern break on the last order position or by a position jump back. The song
# information's duration (found by running the sequencer alone when the song is opened, as
# xmrender --info prints it) is xmrender's length to the millisecond.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
xmrender=$build/tools/xmrender/xmrender
corpus=$(dirname "$0")/../corpus.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$xmrender" ] || fail "no $xmrender"
command -v xmp >/dev/null || fail "no xmp: install the Debian package xmp (./run test does)"

worst=0
for song in $(grep -o '"/usr/[^"]*\.xm"' "$corpus" | tr -d '"'); do
  [ -f "$song" ] || fail "$song is missing: install the corpus's Debian packages (./run test does)"
  "$xmrender" "$song" -o "$work/ours.wav" -q || fail "xmrender $song failed"
  xmp --quiet -f 48000 -o "$work/xmp.raw" "$song" >/dev/null 2>&1 || fail "xmp $song failed"
  ours=$((($(stat -c %s "$work/ours.wav") - 44) / 4))
  theirs=$(($(stat -c %s "$work/xmp.raw") / 4))
  # The header's initial BPM, a 16-bit word at offset 78: a tick is 120000 / BPM frames.
  bpm=$(od -An -tu2 -j78 -N2 "$song" | tr -d ' ')
  tick=$((120000 / (bpm > 0 ? bpm : 1)))
  difference=$((ours > theirs ? ours - theirs : theirs - ours))
  echo "$(basename "$song"): $ours frames, xmp $theirs (a tick is $tick)"
  ((difference <= tick)) || fail "$song lasts $ours frames, xmp's $theirs"
  duration=$("$xmrender" "$song" --info | sed -n 's/^duration ms: //p')
  [ "$duration" = $((ours * 1000 / 48000)) ] || fail "$song: the information says $duration ms, the render lasts $ours frames"
  theirs_ms=$((theirs * 1000 / 48000))
  echo "  duration $duration ms, xmp $theirs_ms ms"
  ((duration - theirs_ms <= tick / 48 + 1 && theirs_ms - duration <= tick / 48 + 1)) ||
    fail "$song: the information says $duration ms, xmp $theirs_ms ms"
  ((difference > worst)) && worst=$difference
done
echo "every module lasts as long as in xmp, to within $worst frames"
