#!/usr/bin/env bash
# The levels of what the program plays: renders the song with `xmrender --program` (the
# reverb and the compressor, the fade from order 24 and the end at order 28) and prints its
# integrated loudness and loudness range (EBU R128, ffmpeg's ebur128), true peak, sample
# peak, the count of samples at full scale (+-32767) and its length; draws the spectrogram
# with sox.
#   bench/song_levels.sh BUILD_DIR [SONG.xm] [OUTPUT_DIR]
# SONG.xm defaults to the song the build embeds (BUILD_DIR/resources/song.xm).
set -euo pipefail
usage="usage: bench/song_levels.sh BUILD_DIR [SONG.xm] [OUTPUT_DIR]"
build=${1:?$usage}
xm=${2:-$build/resources/song.xm}
out=${3:-$build/song}
xmrender=$build/tools/xmrender/xmrender
for need in "$xm" "$xmrender"; do
  if [ ! -e "$need" ]; then
    echo "song_levels: skipped, $need is not built (targets song_resources and xmrender)"
    exit 0
  fi
done
for tool in sox ffmpeg od awk; do
  command -v $tool >/dev/null || { echo "song_levels: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$out"
wav=$out/song_program.wav
png=$out/song_program_spectrogram.png
"$xmrender" "$xm" -o "$wav" --program -q

# ebur128 prints a summary at the end: I and LRA under their headings, then the peaks.
ffmpeg -hide_banner -nostats -i "$wav" -af ebur128=peak=true+sample -f null - 2>&1 |
  awk '/Summary:/ {s = 1} !s {next}
       /I:/ && !i {printf "song_levels: integrated loudness %s LUFS\n", $2; i = 1}
       /LRA:/ && !r {printf "song_levels: loudness range    %s LU\n", $2; r = 1}
       /True peak:/ {t = 1} t && /Peak:/ {printf "song_levels: true peak         %s dBTP\n", $2; t = 0}
       /Sample peak:/ {p = 1} p && /Peak:/ {printf "song_levels: sample peak       %s dBFS\n", $2; p = 0}'
sox "$wav" -t s16 - | od -An -v -td2 -w2 |
  awk '$1 >= 32767 || $1 <= -32767 {n++} END {printf "song_levels: samples at +-32767 %d\n", n}'
frames=$(sox --i -s "$wav")
awk -v f="$frames" 'BEGIN {s = f / 48000; printf "song_levels: length           %d:%04.1f (%d frames)\n", int(s / 60), s - 60 * int(s / 60), f}'
sox "$wav" -n spectrogram -x 1600 -y 513 -z 90 -t "$(basename "$xm") as the program plays it" -o "$png"
echo "song_levels: spectrogram in $png"
