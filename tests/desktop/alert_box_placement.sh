#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the alert box appears on an X desktop (openbox, tray host): centred
# on the screen, whether the dashboard is on screen but moved to a corner or
# hidden in the tray, a window of its own (not transient for the dashboard)
# and in Normal state.
# Usage: alert_box_placement.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
start_program "$program"
set_poll_seconds 5

# box_centred WHAT: the box's frame centre is within 8 px of the screen's.
box_centred() {
  wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box ($1)"
  local box x y w h l r t b cx cy
  box=$(window_named 'TSUNAMI PRODUCT UPDATE')
  sleep 0.5 # placed by the window manager
  read -r x y < <(window_origin "$box")
  w=$(xwininfo -id "$box" | awk '/^  Width:/{print $2}')
  h=$(xwininfo -id "$box" | awk '/^  Height:/{print $2}')
  read -r l r t b < <(xprop -id "$box" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  cx=$((x - l + (w + l + r) / 2)) cy=$((y - t + (h + t + b) / 2))
  [ $((cx - 960)) -le 8 ] && [ $((960 - cx)) -le 8 ] &&
    [ $((cy - 540)) -le 8 ] && [ $((540 - cy)) -le 8 ] ||
    fail "($1) the box's frame centre is at $cx,$cy, the screen's at 960,540"
  xprop -id "$box" WM_TRANSIENT_FOR | grep -q 'not found' ||
    fail "($1) the box is transient: $(xprop -id "$box" WM_TRANSIENT_FOR)"
  [ "$(wm_state "$box")" = Normal ] || fail "($1) the box is $(wm_state "$box")"
  pass "($1) the box is centred on the screen (frame centre $cx,$cy), Normal, not transient"
  close_alert_box
}

xdotool windowmove "$WIN" 0 0
sleep 0.3
drill_advance_to 2 # PTWC revises its product
box_centred "dashboard in the top left corner"

xdotool windowminimize "$WIN"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "minimising did not hide the window"
drill_advance_to 3 # NTWC issues a new product
box_centred "dashboard hidden in the tray"
served=$(grep -c '^served' "$SESSION_DIR/drill.log")
polled_again() { [ "$(grep -c '^served' "$SESSION_DIR/drill.log")" -gt "$served" ]; }
wait_for 15 polled_again && kill -0 "$APP" 2>/dev/null ||
  fail "closing the box with the dashboard hidden ended the program"
pass "closing the box with the dashboard hidden leaves the program running and polling"
summary
