#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --hidden on openbox. With a tray host: no dashboard is mapped, the icon is
# in the tray, the feeds are polled at once, the next cycle's revision shows
# its box while the dashboard has still never been mapped (the drill build
# starts with a poll interval of 15 s, SWELLGUARD_DRILL_POLL_S, as no slider
# can be moved on a dashboard never shown), and a click on the icon shows
# the dashboard, in normal state and on screen; a second start with --hidden
# brings the running dashboard forward and ends. With no tray host: the
# dashboard is minimised (iconic, in the window manager's list, so the task
# bar and Alt+Tab have it), polled and alerted as usual with its box on
# screen, and activating it as a task bar does brings it back.
# Usage: start_hidden.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT tray|no-tray
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 mode=$6
. "$(dirname "$0")/session.sh"
[ "$mode" = tray ] || SESSION_TRAY=0
session_start
start_drill "$port" "$tls" --advance signal
cd "$source" # the tray icon is loaded relative to the working directory
name=$(basename "$program")
box='TSUNAMI PRODUCT UPDATE'
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # the poll slider is moved through AT-SPI
[ "$mode" != tray ] || export SWELLGUARD_DRILL_POLL_S=15 # the next cycle, without three minutes' wait

"$program" --hidden >"$SESSION_DIR/program.log" 2>&1 &
APP=$!
SESSION_PIDS+=($APP)
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "the hidden start polled nothing"
grep -q "served PTWC step 0" "$SESSION_DIR/drill.log" || fail "PTWC not polled"

# dashboard_window: the program's window titled Swellguard, mapped or not.
dashboard_window() { xdotool search --pid "$APP" --name '^Swellguard$' 2>/dev/null | awk 'NR == 1' || true; }

if [ "$mode" = tray ]; then
  wait_for 10 has_tray_icon "$name" || fail "tray icon not embedded"
  icon=$(tray_icon_of "$name")
  sleep 1 # a dashboard mapped late would show by now
  has_no_window Swellguard || fail "the hidden start mapped its dashboard"
  pass "started hidden: the icon is in the tray ($icon), no dashboard is mapped, both feeds polled at once"

  drill_advance_to 2 # PTWC revises its product, for the next cycle
  wait_for 200 has_window "$box" || fail "no alert box at the next cycle"
  has_no_window Swellguard || fail "the alert mapped the dashboard"
  pass "the next cycle's revision shows its box; the dashboard stays unmapped"
  close_alert_box
  kill -0 "$APP" 2>/dev/null || fail "closing the alert box ended the program"

  read -r ix iy < <(window_origin "$icon")
  xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
  wait_for 5 has_window Swellguard || fail "a click on the tray icon did not show the dashboard"
  WIN=$(window_named Swellguard)
  [ "$(wm_state "$WIN")" = Normal ] || fail "the dashboard came as $(wm_state "$WIN")"
  sleep 1 # its frame is checked once the window manager has framed it
  placed=$(frame_on_screen "$WIN") || fail "the dashboard is not on screen: $placed"
  pass "a click on the tray icon shows the dashboard, in normal state ($placed)"

  # A second start, as a second autostart entry or the service would make
  # it, brings the running dashboard forward and ends.
  xdotool windowminimize "$WIN"
  wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsUnMapped" || fail "minimising did not hide the dashboard"
  "$program" --hidden >"$SESSION_DIR/second.log" 2>&1 &
  second=$!
  SESSION_PIDS+=($second)
  expect_start_ends "$second" "the second start with --hidden"
  wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "the second start did not bring the dashboard forward"
  pass "a second start with --hidden brings the running dashboard forward and ends with status 0"

  open_tray_menu "$ix" "$iy"
  xdotool key Up Return
  expect_exit "Exit from the tray menu"
  pass "Exit from the tray menu ends the program with status 0"
else
  wait_for 10 sh -c "[ -n \"\$(xdotool search --pid $APP --name '^Swellguard\$' 2>/dev/null)\" ]" ||
    fail "no dashboard window"
  WIN=$(dashboard_window)
  wait_for 5 sh -c "[ \"\$(xprop -id $WIN WM_STATE 2>/dev/null | awk '/window state:/{print \$3}')\" = Iconic ]" ||
    fail "the dashboard is $(wm_state "$WIN"), not minimised"
  in_client_list "$WIN" || fail "the minimised dashboard is not in the window manager's list"
  pass "started hidden with no tray: the dashboard is minimised (Iconic, in _NET_CLIENT_LIST), both feeds polled at once"

  atspi_walk set-slider 5 || fail "could not set the poll slider through AT-SPI"
  drill_advance_to 2 # PTWC revises its product
  wait_for 30 has_window "$box" || fail "no alert box"
  [ "$(wm_state "$WIN")" = Iconic ] || fail "the alert brought the dashboard back: $(wm_state "$WIN")"
  pass "the revision shows its box; the dashboard stays minimised"
  close_alert_box
  kill -0 "$APP" 2>/dev/null || fail "closing the alert box ended the program"

  xdotool windowactivate "$WIN" # what a task bar does
  wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "activating did not bring the dashboard back"
  [ "$(wm_state "$WIN")" = Normal ] || fail "the dashboard came back $(wm_state "$WIN")"
  sleep 1
  placed=$(frame_on_screen "$WIN") || fail "the dashboard is not on screen: $placed"
  pass "activated as from a task bar, the dashboard comes back in normal state ($placed)"
  close_by_window_manager "$WIN"
  expect_exit "closing the window"
  pass "closing it ends the program with status 0"
fi
summary
