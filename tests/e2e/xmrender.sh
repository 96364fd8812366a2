#!/usr/bin/env bash
# xmrender from the command line: a real module to a WAV file, and one clear message with a
# non-zero exit for a missing input, a rejected file and an unwritable output; outputs that
# are not regular files are written through, never replaced.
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

expect_error "cannot open $work/missing.xm: No such file or directory" "$work/missing.xm" -o "$work/out.wav"
expect_error "$work is a directory, not a song" "$work" -o "$work/out.wav"
mkfifo "$work/fifo.xm"
expect_error "$work/fifo.xm is not a regular file (a FIFO)" "$work/fifo.xm" -o "$work/out.wav"
: >"$work/empty.xm"
expect_error "$work/empty.xm is empty" "$work/empty.xm" -o "$work/out.wav"
echo "not a module" >"$work/text.xm"
expect_error "$work/text.xm is not an XM module" "$work/text.xm" -o "$work/out.wav"
printf 'Extended Module: ' >"$work/short.xm"
head -c 400 /dev/zero >>"$work/short.xm"
expect_error "$work/short.xm: the pattern count is 0" "$work/short.xm" -o "$work/out.wav"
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

# A file cut short plays, with one warning saying how much is missing.
head -c 1000 "$module" >"$work/cut.xm"
"$xmrender" -q "$work/cut.xm" -o "$work/cut.wav" -t 1 2>"$work/err" || fail "a file cut short was refused: $(cat "$work/err")"
grep -q "^xmrender: warning: $work/cut.xm is cut short: [0-9]* bytes of the data it declares are missing$" "$work/err" ||
  fail "no warning for a file cut short: $(cat "$work/err")"
"$xmrender" -q "$module" -o "$work/whole.wav" -t 1 2>"$work/err"
grep -q "cut short" "$work/err" && fail "a whole file was said to be cut short"

# Outputs that are not regular files: written through, never replaced; a symlink is followed
# and stays a link; "-" is standard output.
"$xmrender" -q "$module" -o - -t 1 2>/dev/null >"$work/stdout.wav" || fail "-o - failed"
cmp -s "$work/stdout.wav" "$work/whole.wav" || fail "-o - wrote other bytes than a file"
"$xmrender" -q "$module" -o - -t 1 2>/dev/null | cat >"$work/pipe.wav" || fail "-o - into a pipe failed"
cmp -s <(tail -c +45 "$work/pipe.wav") <(tail -c +45 "$work/whole.wav") || fail "-o - into a pipe: other frames"
mkfifo "$work/out.fifo"
cat "$work/out.fifo" >"$work/fifo.wav" &
"$xmrender" -q "$module" -o "$work/out.fifo" -t 1 2>"$work/err" || fail "-o FIFO failed: $(cat "$work/err")"
wait
[ -p "$work/out.fifo" ] || fail "the FIFO given to -o was replaced"
cmp -s <(tail -c +45 "$work/fifo.wav") <(tail -c +45 "$work/whole.wav") || fail "-o FIFO: other frames"
"$xmrender" -q "$module" -o /dev/null -t 1 2>"$work/err" || fail "-o /dev/null failed: $(cat "$work/err")"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
expect_error "could not write /dev/full: No space left on device" "$module" -o /dev/full -t 1
[ -c /dev/full ] || fail "/dev/full is no longer a device"
: >"$work/target.wav"
ln -s target.wav "$work/link.wav"
"$xmrender" -q "$module" -o "$work/link.wav" -t 1 2>"$work/err" || fail "-o SYMLINK failed: $(cat "$work/err")"
[ -L "$work/link.wav" ] || fail "the symlink given to -o was replaced"
cmp -s "$work/target.wav" "$work/whole.wav" || fail "the symlink's target does not hold the WAV"
ls "$work" | grep -q '\.wav\.' && fail "a temporary file was left behind"

# The song's information, and the option errors of the new flags.
"$xmrender" "$module" --info >"$work/info" || fail "--info failed"
for field in title channels instruments samples patterns "song length" "restart position" "duration ms" "missing bytes"; do
  grep -q "^$field: " "$work/info" || fail "--info tells no $field: $(cat "$work/info")"
done
duration=$(sed -n 's/^duration ms: //p' "$work/info")
expect_error "rate must be a whole number of Hz from 8000 to 192000" "$module" -o "$work/out.wav" --rate 7999
expect_error "--rate, --float and --start do not apply" "$module" -o "$work/out.wav" -p --float
expect_error "ends before $((duration + 1000)) ms" "$module" -o "$work/out.wav" --start $((duration + 1000))
expect_error "a WAV holds at most 4 GB" "$module" -o "$work/out.wav" --rate 192000 --float -t 21600

# --start through the seek: the frames of the whole render from there on, to the byte.
"$xmrender" -q "$module" -o "$work/whole10.wav" -t 10
"$xmrender" -q "$module" -o "$work/start.wav" --start 2500 -t 7.5
cmp -s <(tail -c +45 "$work/start.wav") <(tail -c +$((45 + 2500 * 48 * 4)) "$work/whole10.wav") ||
  fail "--start 2500 gives other frames than the whole render from 2.5 s"

# --float: a 32-bit float WAV whose samples are the 16-bit ones / 32768; --rate 44100: the
# length in frames of that rate. sox reads both headers.
"$xmrender" -q "$module" -o "$work/float.wav" --float -t 1
[ "$(stat -c %s "$work/float.wav")" -eq $((58 + 48000 * 8)) ] || fail "wrong float WAV size"
[ "$(soxi -e "$work/float.wav")" = "Floating Point PCM" ] && [ "$(soxi -b "$work/float.wav")" = 32 ] ||
  fail "not a float WAV: $(soxi "$work/float.wav")"
python3 - "$work/float.wav" "$work/whole.wav" <<'PY' || fail "the float samples are not the 16-bit ones / 32768"
import array, sys
f = array.array("f", open(sys.argv[1], "rb").read()[58:])
i = array.array("h", open(sys.argv[2], "rb").read()[44:])
assert len(f) == len(i) == 96000 and any(i), (len(f), len(i))
assert all(a == b / 32768.0 for a, b in zip(f, i))
PY
"$xmrender" -q "$module" -o "$work/44100.wav" --rate 44100 -t 2
[ "$(soxi -r "$work/44100.wav")" = 44100 ] && [ "$(soxi -s "$work/44100.wav")" = 88200 ] ||
  fail "not 2 s at 44100 Hz: $(soxi "$work/44100.wav")"
"$xmrender" -q "$module" -o - --rate 44100 --float -t 1 2>/dev/null | cat >"$work/pipe_float.wav"
[ "$(soxi -r "$work/pipe_float.wav" 2>/dev/null)" = 44100 ] && [ "$(soxi -b "$work/pipe_float.wav")" = 32 ] &&
  [ "$(stat -c %s "$work/pipe_float.wav")" -eq $((58 + 44100 * 8)) ] ||
  fail "-o - with --rate and --float is not 1 s of 44100 Hz float frames"
"$xmrender" "$module" -o "$work/44100.wav" --rate 44100 2>"$work/err" || fail "a whole render at 44100 Hz failed"
frames=$(soxi -s "$work/44100.wav")
((frames >= duration * 441 / 10 - 2 && frames <= duration * 441 / 10 + 2)) ||
  fail "a whole render at 44100 Hz has $frames frames for $duration ms"
echo "xmrender: all checks passed"
