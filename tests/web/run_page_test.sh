#!/usr/bin/env bash
# The page's tests, after `./run web-test` built it (build/web) and the native build beside
# it (build/release): the same bits in WebAssembly (songhash), the worklet's code to the
# song's end in Node.js, then the page in headless Chromium from a local static server,
# against the native render through the chain.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_COMPARED=10

echo "The page's files (plain and gzipped bytes):"
for f in build/web/*; do
  printf '  %-20s %8d %8d\n' "$(basename "$f")" "$(stat -c %s "$f")" "$(gzip -9c "$f" | wc -c)"
done

# songhash prints hashes of the prepared song and of the player's first minute; the build
# for this machine and the WebAssembly build under Node.js must print the same text. (Node's
# own fetch is turned off: the compiler's generated loader takes it for a browser's.)
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
build/release/tools/songhash/songhash >"$work/native.txt"
node --no-experimental-fetch build/wasm/tools/songhash/songhash.js >"$work/wasm.txt"
if ! diff "$work/native.txt" "$work/wasm.txt" >/dev/null; then
  diff "$work/native.txt" "$work/wasm.txt" | head -20
  echo "songhash: the WebAssembly build computes other bits than the build for this machine" >&2
  exit 1
fi
echo "ok   songhash: the WebAssembly build computes the same bits ($(tail -1 "$work/native.txt"))"

# The worklet's code to the song's end in Node.js: the fade and the end.
node tests/web/worklet_test.mjs build/web

# The test's driver: playwright-core from the npm registry, steering Debian's Chromium.
mkdir -p build/web-test
cp tests/web/package.json tests/web/package-lock.json tests/web/page_test.mjs build/web-test/
(cd build/web-test && npm ci --no-audit --no-fund --loglevel=error)

expected=$(build/release/web/web_reference "$SECONDS_COMPARED" | sha256sum | cut -d' ' -f1)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory build/web "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
node build/web-test/page_test.mjs "http://127.0.0.1:$port/" "$expected" "$SECONDS_COMPARED"
