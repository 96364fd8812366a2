#!/usr/bin/env bash
# Renders the song with xmrender, draws its spectrogram with sox and prints the levels it
# is mixed to: integrated loudness -20 +-2 LUFS (EBU R128, ffmpeg's ebur128) and peaks
# at or below -3 dBFS, measured at the player's output before any effect.
#   bench/song_spectrogram.sh BUILD_DIR [OUTPUT_DIR]
set -euo pipefail
build=${1:?usage: bench/song_spectrogram.sh BUILD_DIR [OUTPUT_DIR]}
out=${2:-$build/song}
xm=$build/resources/song.xm
xmrender=$build/tools/xmrender/xmrender
for need in "$xm" "$xmrender"; do
  if [ ! -e "$need" ]; then
    echo "song_spectrogram: skipped, $need is not built (targets song_resources and xmrender)"
    exit 0
  fi
done
for tool in sox ffmpeg; do
  command -v $tool >/dev/null || { echo "song_spectrogram: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$out"
wav=$out/song.wav
png=$out/song_spectrogram.png
"$xmrender" "$xm" -o "$wav"
sox "$wav" -n spectrogram -x 1600 -y 513 -z 90 -t "Lanterns at Low Tide (xmrender)" -o "$png"
echo "song_spectrogram: spectrogram in $png"
ffmpeg -hide_banner -nostats -i "$wav" -af ebur128=peak=sample -f null - 2>&1 |
  awk '/Integrated loudness/ {s=1} s && /I:/ {print "song_spectrogram: integrated loudness " $2 " LUFS"; s=0}
       /Sample peak/ {p=1} p && /Peak:/ {print "song_spectrogram: sample peak " $2 " dBFS"; p=0}'
sox "$wav" -n stats 2>&1 | awk '/Pk lev dB|Pk count|RMS lev dB/ {print "song_spectrogram: " $0}'
