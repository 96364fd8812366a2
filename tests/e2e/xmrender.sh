#!/usr/bin/env bash
# xmrender from the command line: a real module to a WAV file, and one clear message with a
# non-zero exit for a missing input, a rejected file and an unwritable output.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
xmrender=$build/tools/xmrender/xmrender
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# expect_error EXPECTED_TEXT ARGS...: non-zero exit and the text on stderr.
expect_error() {
  local text=$1; shift
  if "$xmrender" "$@" 2>"$work/err" >/dev/null; then fail "xmrender $* succeeded"; fi
  grep -q -- "$text" "$work/err" || fail "xmrender $*: expected '$text', got: $(cat "$work/err")"
}

expect_error "cannot read $work/missing.xm" "$work/missing.xm" -o "$work/out.wav"
expect_error "is a directory" "$work" -o "$work/out.wav"
printf 'Extended Module: ' >"$work/short.xm"
head -c 400 /dev/zero >>"$work/short.xm"
expect_error "rejected by the loader: the pattern count is 0" "$work/short.xm" -o "$work/out.wav"
expect_error "no output file" "$work/short.xm"
expect_error "volume index" "$work/short.xm" -o "$work/out.wav" -v 26
[ ! -e "$work/out.wav" ] || fail "a failed run left $work/out.wav"

module=""
for m in /usr/share/games/vodovod/walk.xm /usr/share/games/heroes/mod/intro.xm; do
  [ -f "$m" ] && module=$m && break
done
if [ -z "$module" ]; then
  echo "no module of heroes-sound-tracks or vodovod installed: the rendering half is skipped"
  exit 0
fi

expect_error "cannot write $work/no/such/dir/out.wav" "$module" -o "$work/no/such/dir/out.wav"
"$xmrender" -q "$module" -o "$work/out.wav" -t 5 2>"$work/err" || fail "rendering failed: $(cat "$work/err")"
grep -q "cut at the maximum duration of 0:05.0" "$work/err" || fail "no message about the cut"
# 5 s of 48000 Hz 16-bit stereo after a 44-byte header.
[ "$(stat -c %s "$work/out.wav")" -eq $((44 + 5 * 48000 * 4)) ] || fail "wrong WAV size"
header=$(head -c 44 "$work/out.wav" | od -An -tx1 | tr -d ' \n')
[ "${header:0:8}" = 52494646 ] || fail "no RIFF header"
[ "${header:44:4}" = 0200 ] || fail "not stereo"
[ "${header:48:8}" = 80bb0000 ] || fail "not 48000 Hz"
[ "${header:68:4}" = 1000 ] || fail "not 16-bit"
ls "$work" | grep -q 'out.wav.' && fail "a temporary file was left behind"
echo "xmrender: all checks passed"
