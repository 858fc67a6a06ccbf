#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A window that can always be found again, and one monitor per session, on a
# real desktop that starts with no tray host (as a default GNOME-on-Xorg
# session looks to the program): minimising leaves the window iconified in
# the window manager's list, from where it is activated again; once a tray
# host has started, the icon appears in it, with a picture, and minimising
# hides to it; a second start brings the hidden dashboard back and ends with
# status 0, and an alert then gives one box and one alarm.
# Usage: window_never_lost.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
SESSION_TRAY=0 session_start
start_drill "$port" "$tls" --advance signal
cd "$source" # the tray icon is loaded relative to the working directory
start_program "$program"
name=$(basename "$program")

xdotool windowminimize "$WIN"
wait_for 5 sh -c "xprop -id $WIN WM_STATE | grep -q 'window state: Iconic'" ||
  fail "with no tray host, minimising left the window $(wm_state "$WIN")"
sleep 1 # a hide that would follow has happened by now
[ "$(wm_state "$WIN")" = Iconic ] || fail "the minimised window went on to $(wm_state "$WIN")"
in_client_list "$WIN" || fail "the minimised window left the window manager's client list"
pass "with no tray host, minimising leaves the window iconified and in the window list"
xdotool windowactivate "$WIN"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "activating did not bring the window back"
[ "$(wm_state "$WIN")" = Normal ] || fail "activated window is $(wm_state "$WIN")"
pass "activating it from the window list brings it back, viewable and Normal"

start_tray # a tray host that starts after the program
wait_for 15 has_tray_icon "$name" || fail "the tray icon did not appear in a tray host started later"
icon=$(tray_icon_of "$name")
wait_for 5 sh -c "[ \$(import -window $icon png:- 2>/dev/null | identify -format %k -) -gt 8 ]" ||
  fail "the tray icon is empty ($(colours_of "$icon") colours)"
pass "the icon appears in a tray host started later, with a picture ($(colours_of "$icon") colours)"
xdotool windowminimize "$WIN"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "with a tray host, minimising did not hide"
pass "with the tray host there, minimising hides the window to the tray again"

# A second start in the same session: the running dashboard comes back.
"$program" >"$SESSION_DIR/second.log" 2>&1 &
second=$!
SESSION_PIDS+=($second)
for _ in $(seq 50); do kill -0 "$second" 2>/dev/null || break; sleep 0.2; done
kill -0 "$second" 2>/dev/null && fail "the second start keeps running: $(cat "$SESSION_DIR/second.log")"
wait "$second" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status: $(cat "$SESSION_DIR/second.log")"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "the second start did not bring the dashboard back"
[ "$(wm_state "$WIN")" = Normal ] || fail "the dashboard came back $(wm_state "$WIN")"
[ "$(xdotool search --onlyvisible --name '^Swellguard$' | wc -l)" -eq 1 ] || fail "more than one dashboard"
[ "$(xdotool getactivewindow)" = "$WIN" ] || fail "the dashboard came back but is not the active window"
pass "a second start shows the running dashboard (viewable, Normal, active) and ends with status 0"

set_poll_seconds 5
sinks_of_program() { pactl list sink-inputs 2>/dev/null | grep -c "application.process.id = \"$APP\"" || true; }
drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
wait_for 5 sh -c "pactl list sink-inputs | grep -q 'application.process.id'" || fail "no alarm heard"
sleep 2 # a second monitor would have polled by now
[ "$(xdotool search --onlyvisible --name '^TSUNAMI PRODUCT UPDATE$' | wc -l)" -eq 1 ] || fail "more than one box"
others=$(pactl list sink-inputs | grep 'application.process.id' | grep -vc "\"$APP\"" || true)
[ "$others" -eq 0 ] || fail "$others alarm stream(s) from another process"
[ "$(pgrep -c -f "^$program\$" || true)" -eq 1 ] || fail "more than one monitor runs: $(pgrep -a -f "$program")"
pass "the alert gives one box and one alarm, from the one monitor"
close_alert_box

close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
