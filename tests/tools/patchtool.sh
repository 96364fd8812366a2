#!/usr/bin/env bash
# End-to-end check of patchtool: asm/disasm round trip, render to one file and
# to a folder, and the messages on bad input.
set -euo pipefail
tool=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" --help | grep -q "patchtool render PATCH... -o OUT" || fail "--help"

"$tool" asm "$data/drum.patch" -o "$work/drum.bin"
"$tool" disasm "$work/drum.bin" -o "$work/drum.txt"
"$tool" asm "$work/drum.txt" -o "$work/again.bin"
cmp "$work/drum.bin" "$work/again.bin" || fail "disassembly does not assemble to the same bytes"
"$tool" asm "$data/drum.patch" > "$work/stdout.bin"
cmp "$work/drum.bin" "$work/stdout.bin" || fail "asm to standard output"

# One Patch: OUT is the file. 40 units = 20480 samples = 40960 bytes + 44.
out=$("$tool" render "$work/drum.bin" -o "$work/drum.wav")
[[ $out == *"n=20480 peak="*"clipped="* ]] || fail "render summary: $out"
[ "$(stat -c %s "$work/drum.wav")" = 41004 ] || fail "WAV size"
[ "$(head -c 4 "$work/drum.wav")" = RIFF ] || fail "WAV header"

# Several: a folder, named after the Patches; a Patch named twice gets new
# noise and its own file.
"$tool" render "$data/noise_burst.patch" "$data/drum.patch" "$data/noise_burst.patch" -o "$work/all" > "$work/log"
for f in noise_burst.wav drum.wav noise_burst-2.wav; do [ -f "$work/all/$f" ] || fail "missing $f"; done
cmp -s "$work/all/noise_burst.wav" "$work/all/noise_burst-2.wav" && fail "shared noise source"
cmp "$work/all/drum.wav" "$work/drum.wav" || fail "same Patch, different result"

# Pictures beside the WAVs: PNG files of 1200 x 640 pixels named after them.
"$tool" render "$data/drum.patch" -o "$work/pic.wav" --png > /dev/null
"$tool" render "$data/noise_burst.patch" "$data/drum.patch" -o "$work/pics" --png > /dev/null
for f in "$work/pic.png" "$work/pics/noise_burst.png" "$work/pics/drum.png"; do
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "no PNG at $f"
  [ "$(od -An -tu1 -j16 -N8 "$f" | tr -s ' ')" = " 0 0 4 176 0 0 2 128" ] || fail "PNG size of $f"
done
cmp "$work/pic.wav" "$work/drum.wav" || fail "--png changed the WAV"

# Bad input: clear messages naming the file, the line and the form taken.
printf 'length 3\nsine frequency=70000\nend\n' > "$work/bad.patch"
if "$tool" render "$work/bad.patch" -o "$work/bad.wav" 2> "$work/err"; then fail "bad text rendered"; fi
grep -q "bad.patch:2: frequency=70000 is out of range" "$work/err" || fail "text message: $(cat "$work/err")"
grep -q "read as Patch text" "$work/err" || fail "text form not named"
printf '\x00\x00\xff' > "$work/bad.bin"
if "$tool" render "$work/bad.bin" -o "$work/bad.wav" 2> "$work/err"; then fail "bad byte code rendered"; fi
grep -q "length 0 is out of range" "$work/err" || fail "byte code message: $(cat "$work/err")"
grep -q "read as byte code" "$work/err" || fail "byte code form not named"
set +e
"$tool" frobnicate 2> /dev/null; [ $? = 2 ] || fail "unknown command status"
"$tool" render "$data/drum.patch" 2> /dev/null; [ $? = 2 ] || fail "render without -o"
"$tool" play "$data/drum.patch" --note H-4 2> "$work/err"; [ $? = 2 ] || fail "play with a bad note"
grep -q "not 'H-4'" "$work/err" || fail "bad note message: $(cat "$work/err")"
"$tool" asm "$data/drum.patch" --png 2> /dev/null; [ $? = 2 ] || fail "--png outside render"
set -e
echo "patchtool: all checks passed"
