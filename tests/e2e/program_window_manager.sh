#!/usr/bin/env bash
# The program's window under a real window manager (openbox). The program asks, through the
# Motif hints, for what the dialog is on Windows: a title bar and a border, no close box and
# no window menu, moving only. openbox reads the hints when it takes the window on: it gives
# a title bar and lets the window move but not resize; it keeps its buttons whatever the
# hints say, so its close box and Alt+F4, and a WM_DELETE_WINDOW message, must change
# nothing. A screenshot of the frame is kept in $SHOT_DIR when that is set.
# Usage: program_window_manager.sh BUILD_DIR
BUILD=$1
source "$(dirname "$0")/common.bash"
command -v openbox >/dev/null || fail "openbox is not installed (./run installs it)"

start_display
start_sound
# openbox with its default configuration, in a home of its own. It claims the display early
# in its start, but a window mapped before the start is over may never be managed (on a busy
# machine the test's first window stayed unframed and unmapped): it runs the start-up command
# once it has started, and the test waits for that.
mkdir -p "$RUN/home"
HOME=$RUN/home openbox --sm-disable --startup "touch $RUN/openbox.started" >"$RUN/openbox.log" 2>&1 &
PIDS+=($!)
poll 20 "openbox to start" test -e "$RUN/openbox.started"

# The manager's close box, at the right end of the title bar, clicked like a person would.
click_close_box() { # window id
  local left right top bottom absX absY WIDTH HEIGHT X Y SCREEN WINDOW
  poll 10 "openbox to frame the window" bash -c "xprop -id $1 _NET_FRAME_EXTENTS | grep -q ' = '"
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.* = //; s/,//g')
  eval "$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left \([XY]\): *\(-*[0-9]*\)/abs\1=\2/p')"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((absX + WIDTH + right - 10)) $((absY - top / 2)) click 1
}
# The click does close a plain window, so it hits the close box.
xmessage -name closebox-control "a plain window" 2>/dev/null &
CONTROL=$!
PIDS+=($CONTROL)
CONTROL_WID=$(wait_for_window closebox-control 10)
[ -n "$CONTROL_WID" ] || fail "no control window"
click_close_box "$CONTROL_WID"
poll 5 "the close box to close a plain window" bash -c "! kill -0 $CONTROL 2>/dev/null || grep -q '^[0-9]* ([^)]*) Z' /proc/$CONTROL/stat"

"$APP" >"$RUN/app.out" 2>"$RUN/app.err" &
APP_PID=$!
PIDS+=($APP_PID)
WID=$(wait_for_window "$CAPTION" 10)
[ -n "$WID" ] || { cat "$RUN/app.err" >&2; fail "no window captioned '$CAPTION'"; }
# The manager has framed the window once it says how wide the frame is.
poll 10 "openbox to frame the window" bash -c "xprop -id $WID _NET_FRAME_EXTENTS | grep -q ' = '"
read -r left right top bottom < <(xprop -id "$WID" _NET_FRAME_EXTENTS | sed 's/.* = //; s/,//g')
# The frame as a person sees it.
import -frame -window "$WID" "$RUN/frame.png" || fail "no screenshot"
[ -n "${SHOT_DIR:-}" ] && cp "$RUN/frame.png" "$SHOT_DIR/window_frame.png"

hints=$(xprop -id "$WID" _MOTIF_WM_HINTS | sed 's/.* = //')
actions=$(xprop -id "$WID" _NET_WM_ALLOWED_ACTIONS | sed 's/.* = //')
echo "frame: left $left, right $right, top $top, bottom $bottom; Motif hints $hints; actions offered: $actions"
# Functions and decorations given (flags 3), functions: move (4), decorations: border and title (2 | 8).
[ "$hints" = "0x3, 0x4, 0xa, 0x0, 0x0" ] || fail "the window does not ask for a title bar without buttons"
((top >= 10)) || fail "the window has no title bar (top of the frame $top px)"
[[ $actions == *_NET_WM_ACTION_MOVE* ]] || fail "the window cannot be moved"
[[ $actions != *_NET_WM_ACTION_RESIZE* ]] || fail "the window manager offers to resize the window"

# Close requests: the close box at the right end of the title bar, the manager's Alt+F4 on
# the focused window, and WM_DELETE_WINDOW. Each is handled within a pass of the loop
# (20 ms): watch for half a second after each that nothing ends.
click_close_box "$WID"
stays 500 "the program ended after a click on the close box" running $APP_PID
xdotool windowactivate --sync "$WID" key alt+F4
stays 500 "the program ended after Alt+F4" running $APP_PID
"$CHECK" close "$WID" || fail "could not send the close request"
stays 500 "the program ended after a close request" running $APP_PID
xwininfo -id "$WID" | grep -q 'Map State: IsViewable' || fail "the window went away after a close request"
echo "the close box, Alt+F4 and a close request changed nothing"

clickToEnd=$("$CHECK" click "$WID" 159 77 $APP_PID) || fail "the button did not end the program"
wait_exit $APP_PID 1
[ "$EXIT_CODE" = 0 ] || fail "after the button the program gave '$EXIT_CODE', not exit code 0"
echo "program under a window manager end to end: all passed"
