#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One monitor per graphical session, not per user: two displays of one user
# share a session bus (a second seat, a remote desktop). A start on the
# second display runs a monitor of its own there; a second start on the
# first display still brings that display's dashboard back and ends.
# Usage: one_monitor_per_display.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
first_display=$DISPLAY
exec 3>"$SESSION_DIR/display2"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$SESSION_DIR/xvfb2.log" 2>&1 &
SESSION_PIDS+=($!)
exec 3>&-
wait_for 10 test -s "$SESSION_DIR/display2" || fail "the second Xvfb did not start"
second_display=":$(head -n1 "$SESSION_DIR/display2")"
on_second() { DISPLAY=$second_display "$@"; }
wait_for 10 on_second xdotool getdisplaygeometry || fail "display $second_display not answering"
on_second openbox --sm-disable >"$SESSION_DIR/openbox2.log" 2>&1 &
SESSION_PIDS+=($!)

start_drill "$port" "$tls"
cd "$source"
start_program "$program"

on_second "$program" >"$SESSION_DIR/other-display.log" 2>&1 &
other=$!
SESSION_PIDS+=($other)
wait_for 20 on_second sh -c '[ -n "$(xdotool search --onlyvisible --name "^Swellguard\$")" ]' ||
  fail "no dashboard on the second display: $(cat "$SESSION_DIR/other-display.log")"
kill -0 "$other" 2>/dev/null || fail "the start on the second display ended"
[ "$(xdotool search --onlyvisible --name '^Swellguard$' | wc -l)" -eq 1 ] ||
  fail "the first display shows more than one dashboard"
pass "a start on the second display ($second_display) runs a monitor of its own there"

xdotool windowminimize "$WIN" # hidden to the tray
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "minimising did not hide the window"
"$program" >"$SESSION_DIR/again.log" 2>&1 &
again=$!
expect_start_ends "$again" "a second start on $first_display"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" ||
  fail "the second start on $first_display did not bring its dashboard back"
kill -0 "$other" 2>/dev/null || fail "the monitor on the second display ended"
pass "a second start on $first_display brings that display's dashboard back and ends with status 0"

# close_dashboard [on_second]: the window manager's close (Alt+F4) on the
# dashboard of APP's display, sent again while APP runs: a key that reaches
# the display before the window has the focus goes nowhere.
close_dashboard() {
  local _ win
  for _ in 1 2 3; do
    win=$("$@" xdotool search --onlyvisible --name '^Swellguard$' | head -n1)
    [ -n "$win" ] || break
    "$@" timeout 3 xdotool windowactivate --sync "$win" || true
    "$@" xdotool key alt+F4
    for _ in $(seq 15); do kill -0 "$APP" 2>/dev/null || return 0; sleep 0.2; done
  done
}
close_dashboard
expect_exit "closing the first display's window"
APP=$other
close_dashboard on_second
expect_exit "closing the second display's window"
pass "each window's close ends its own monitor with status 0"
summary
