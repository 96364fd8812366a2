#!/usr/bin/env bash
# Runs songhash built for this machine and songhash.exe under Wine and compares their text.
set -euo pipefail
host=$1 windows=$2
emulator=$(dirname "$0")/../../cmake/wine-run.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$host" >"$dir/host.txt"
"$emulator" "$windows" | tr -d '\r' >"$dir/windows.txt"
if ! diff "$dir/host.txt" "$dir/windows.txt"; then
  echo "songhash: the Windows build computes other bits than the build for this machine" >&2
  exit 1
fi
echo "same bits: $(tail -1 "$dir/host.txt")"
