# What the comparisons with peer players share at their start, sourced by each:
#   start_comparison NAME "$@"    BUILD_DIR [MODULE.xm ...]: the build's xmrender in $xmrender
#                                 (the comparison fails without it), the modules named in $modules
#   skip_without PROGRAM...       skipped where a peer (or what measures them) is missing
#   add_modules PATTERN...        adds the modules the patterns find to $modules
#   default_modules PATTERN...    where none were named, the modules the patterns find; none: skipped
#   GAME_SONGS                    where the songs of the games that ./run bench installs lie
#                                 (GAME_SONG_PACKAGES in ./run): with the corpus's, 63 XM songs

GAME_SONGS=(
  '/usr/share/games/rafkill/music/*.xm' '/usr/share/games/ceferino/music/*.xm' '/usr/share/vor/*.xm'
  '/usr/share/games/pekka-kana-2/data/music/*.xm' '/usr/share/games/flobopuyo/sfx/*.xm'
  '/usr/share/games/bomberclone/music/*.xm' '/usr/share/games/solarwolf/data/music/*.xm'
  '/usr/share/games/ri-li/Ri-li/Sounds/*.xm' '/usr/share/games/njam/data/*.xm'
  '/usr/share/games/gemdropx/sounds/*.xm' '/usr/share/games/dodgindiamond2/*.xm'
  '/usr/share/games/frozen-bubble/snd/*.xm' '/usr/share/games/criticalmass/*.xm'
  '/usr/share/games/ballz/*.xm'
)

start_comparison() { # name, build folder, modules...
  BENCH=$1
  build=${2:?usage: bench/$1.sh BUILD_DIR [MODULE.xm ...]}
  modules=("${@:3}")
  xmrender=$build/tools/xmrender/xmrender
  if [ ! -x "$xmrender" ]; then
    echo "$BENCH: $xmrender is not built" >&2
    exit 1
  fi
}

skip_without() { # program...
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || {
      echo "$BENCH: $program is not installed; skipped" >&2
      exit 0
    }
  done
}

add_modules() { # pattern...
  local pattern
  shopt -s nullglob
  for pattern in "$@"; do
    # shellcheck disable=SC2206 # the pattern is expanded here, on purpose
    modules+=($pattern)
  done
  shopt -u nullglob
}

default_modules() { # pattern...
  local pattern
  [ ${#modules[@]} -ne 0 ] || add_modules "$@"
  if [ ${#modules[@]} -eq 0 ]; then
    echo "$BENCH: no modules (none found at $*); skipped" >&2
    exit 0
  fi
}
