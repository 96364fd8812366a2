#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own 64-bit prefix: $WINEPREFIX when
# set, else execmusic-wine in the temporary folder. Makes the prefix on first use (once,
# also when several tests start together) without the .NET and browser installers.
#
# The prefix's wineserver is started here to stay for a minute after its last program ends.
# Started by a program, it would end the moment its last program ends, and a program starting
# at that moment loses the server under it ("recvmsg: Connection reset by peer"); tests start
# one program after another, two at a time. When a server already runs, this does nothing.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/execmusic-wine-$(id -u)}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
start_server() { mkdir -p "$WINEPREFIX" && wineserver -p60 </dev/null >/dev/null 2>&1 9>&- || true; }
if [ ! -f "$WINEPREFIX/.execmusic-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.execmusic-ready" ]; then
    start_server
    # The lock is this script's: the programs Wine starts for the prefix do not inherit it.
    wine wineboot -i >/dev/null 2>&1 9>&- || wine64 wineboot -i >/dev/null 2>&1 9>&- || {
      echo "wine-run: cannot make the Wine prefix $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.execmusic-ready"
  fi
  exec 9>&-
fi
start_server
# The server keeps what a program gives to the processes it starts for the prefix (the service
# manager, the drivers, the desktop), and those outlive the program for as long as the server
# runs: a pipe given to Wine would stay open, and whoever reads it (a test runner) would wait
# for its end. So a pipe gets the output through files, copied once the program has ended.
if [ -p /dev/stdout ] || [ -p /dev/stderr ]; then
  out=$(mktemp) err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  status=0
  wine "$@" >"$out" 2>"$err" || status=$?
  cat "$out"
  cat "$err" >&2
  # A program that ends before its output is flushed (a crash, Wine failing to start it) leaves
  # nothing to read, and its debug messages are off: say at least how it ended.
  if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: $1 ended with exit status $status and wrote nothing" >&2
  fi
  exit $status
fi
exec wine "$@"
