#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own 64-bit prefix: $WINEPREFIX when
# set, else execmusic-wine in the temporary folder. Makes the prefix on first use (once,
# also when several tests start together) without the .NET and browser installers.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${TMPDIR:-/tmp}/execmusic-wine-$(id -u)}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/.execmusic-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.execmusic-ready" ]; then
    wine wineboot -i >/dev/null 2>&1 || wine64 wineboot -i >/dev/null 2>&1 || {
      echo "wine-run: cannot make the Wine prefix $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.execmusic-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
