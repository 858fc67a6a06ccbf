#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tray and window lifecycle on a real desktop: the icon is embedded in a
# tray host, minimising withdraws the window, a click on the icon brings it
# back in normal state, an alert while hidden shows its box, and Exit from
# the tray menu ends the program with status 0.
# Usage: tray_lifecycle.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 drill=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start

spawn drill "$drill" --port "$port" --cert "$tls/server.pem" --key "$tls/server.key" --advance signal
drill_pid=$LAST_PID
wait_for 10 grep -q "drill server on" "$SESSION_DIR/drill.log" || fail "drill server did not start"

cd "$source" # the tray icon is loaded relative to the working directory
"$program" >"$SESSION_DIR/program.log" 2>&1 &
app=$!
SESSION_PIDS+=($app)
wait_for 20 has_window Swellguard || fail "window did not appear"
win=$(window_named Swellguard)
wait_for 10 has_tray_icon "$(basename "$program")" || fail "tray icon not embedded"
icon=$(tray_icon_of "$(basename "$program")")
pass "tray icon embedded in the tray host ($icon)"

# Poll every 5 s: Settings row, then the slider to its minimum.
read -r wx wy < <(window_origin "$win")
xdotool mousemove $((wx + 60)) $((wy + 15)) click 1
xdotool key Home Down Down Down Down
sleep 0.3
xdotool key Tab Home

xdotool windowminimize "$win"
wait_for 5 sh -c "xwininfo -id $win | grep -q IsUnMapped" || fail "minimised window still mapped"
if xprop -id "$win" WM_STATE | grep -q 'window state: Iconic'; then fail "window iconified, not withdrawn"; fi
pass "minimising withdraws the window"

read -r ix iy < <(window_origin "$icon")
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
wait_for 5 sh -c "xwininfo -id $win | grep -q IsViewable" || fail "tray click did not map the window"
xprop -id "$win" WM_STATE | grep -q 'window state: Normal' || fail "window came back $(xprop -id "$win" WM_STATE)"
pass "a click on the tray icon restores the window, viewable and in normal state"

xdotool windowminimize "$win"
wait_for 5 sh -c "xwininfo -id $win | grep -q IsUnMapped" || fail "second minimise did not hide"
for step in 1 2; do # step 2: PTWC revises its product
  kill -USR1 "$drill_pid"
  wait_for 5 grep -q "advanced to step $step" "$SESSION_DIR/drill.log" || fail "drill did not advance"
done
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box while hidden"
xwininfo -id "$win" | grep -q IsUnMapped || fail "the alert brought the window back"
pass "an alert while hidden shows its box on screen, window stays hidden"
box=$(window_named 'TSUNAMI PRODUCT UPDATE')
xdotool windowactivate --sync "$box" key Return
wait_for 5 has_no_window 'TSUNAMI PRODUCT UPDATE' || fail "box did not close on Return"

# Exit from the tray menu: the last entry.
xdotool mousemove $((ix + 8)) $((iy + 8)) click 3
sleep 0.5
xdotool key Up Return
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "Exit from the tray menu did not end the program"
wait "$app" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "program exited with status $status"
pass "Exit from the tray menu ends the program with status 0"
summary
