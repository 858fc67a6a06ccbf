#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tray and window lifecycle on a real desktop: the icon is embedded in a
# tray host, minimising withdraws the window, a click on the icon brings it
# back in normal state, an open alert box stays on screen when the dashboard
# is minimised, an alert while hidden shows its box, and Exit from the tray
# menu ends the program with status 0.
# Usage: tray_lifecycle.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
start_drill "$port" "$tls" --advance signal
cd "$source" # the tray icon is loaded relative to the working directory
start_program "$program"
name=$(basename "$program")
wait_for 10 has_tray_icon "$name" || fail "tray icon not embedded"
icon=$(tray_icon_of "$name")
pass "tray icon embedded in the tray host ($icon)"
set_poll_seconds 5

xdotool windowminimize "$WIN"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "minimised window still mapped"
if xprop -id "$WIN" WM_STATE | grep -q 'window state: Iconic'; then fail "window iconified, not withdrawn"; fi
pass "minimising withdraws the window"

read -r ix iy < <(window_origin "$icon")
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "tray click did not map the window"
xprop -id "$WIN" WM_STATE | grep -q 'window state: Normal' || fail "window came back $(xprop -id "$WIN" WM_STATE)"
pass "a click on the tray icon restores the window, viewable and in normal state"

drill_advance_to 2 # PTWC revises its product, the dashboard on screen
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
box=$(window_named 'TSUNAMI PRODUCT UPDATE')
xdotool windowminimize "$WIN"
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "minimise with a box open did not hide the dashboard"
sleep 0.5 # give the window manager time to take the box along, if it would
xwininfo -id "$box" | grep -q IsViewable || fail "minimising the dashboard took the open alert box off the screen"
xprop -id "$box" WM_STATE | grep -q 'window state: Normal' || fail "the box is $(xprop -id "$box" WM_STATE)"
pass "an open alert box stays on screen (Normal) when the dashboard is minimised to the tray"
close_alert_box
kill -0 "$APP" 2>/dev/null || fail "closing the alert box ended the program"

drill_advance_to 3 # NTWC issues a new product while the dashboard is hidden
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box while hidden"
xwininfo -id "$WIN" | grep -q IsUnMapped || fail "the alert brought the window back"
pass "an alert while hidden shows its box on screen, window stays hidden"
close_alert_box
kill -0 "$APP" 2>/dev/null || fail "closing the alert box ended the program"
wait_for 5 has_tray_icon "$name" || fail "the tray icon went away after the box was closed"
pass "closing the box leaves the program running in the tray"

# Exit from the tray menu: its last entry.
open_tray_menu "$ix" "$iy"
xdotool key Up Return
expect_exit "Exit from the tray menu"
pass "Exit from the tray menu ends the program with status 0"
summary
