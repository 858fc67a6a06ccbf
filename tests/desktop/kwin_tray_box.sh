#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KWin with a StatusNotifier tray that runs before the program. An X11 program
# (on Xwayland) minimised with KWin's title-bar button hides in the tray, an
# alert then shows its box, and the box is still open a second later; a click
# on the tray icon brings the window back. A native Wayland program, whose
# minimise only KWin knows of, is brought back by a click on the icon and by
# "Show Dashboard", and an alert while it is minimised shows a box that stays
# open. "Exit" from the tray menu ends each with status 0.
# Usage: kwin_tray_box.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/kwin_session.sh"
need status-notifier-watcher gtk-sni-tray-standalone
kwin_start
start_sni_tray
start_drill "$port" "$tls" --advance signal
cd "$source" # the tray icon is loaded relative to the working directory
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # the poll slider is moved through AT-SPI
box='TSUNAMI PRODUCT UPDATE'

# box_stays_open WHAT: a box appears for the alert, shown (not minimised),
# and is still shown a second later.
box_stays_open() {
  wait_for 30 window_shown "$box" || fail "no alert box $1 ($(kwin_windows | tr '\n' ' '))"
  sleep 1
  window_shown "$box" || fail "the alert box $1 did not stay open: $(window_state "$box")"
  pass "an alert $1 shows its box, still open 1 s after it appeared"
}

# --- X11 program on Xwayland
start_program_on xcb "$program"
wait_for 10 sni_item_of "$APP" || fail "the X11 program's tray icon is not registered"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the X11 program"
pass "the X11 program's tray icon is registered, once ($item)"
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "first cycle not fetched"
set_poll_seconds_a11y 5

kwin_minimise Swellguard
wait_for 5 window_gone Swellguard || fail "the minimised X11 window did not hide: $(window_state Swellguard)"
pass "minimised with KWin's button, the X11 window hides in the tray"
drill_advance_to 2 # PTWC revises its product while the window is hidden
box_stays_open "while the X11 window is hidden in the tray"
window_gone Swellguard || fail "the alert brought the hidden window back"

sni_activate "$item" "$path"
wait_for 5 window_shown Swellguard || fail "a click on the tray icon did not bring the X11 window back"
pass "a click on the tray icon brings the X11 window back"
sni_menu_click "$item" "$path" Exit
expect_exit "Exit from the X11 program's tray menu"
pass "Exit from the tray menu ends the X11 program with status 0"
wait_for 10 window_gone "$box" || fail "the box outlived its program"

# --- native Wayland program
start_program_on wayland "$program"
wait_for 10 sni_item_of "$APP" || fail "the Wayland program's tray icon is not registered"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the Wayland program"
pass "the Wayland program's tray icon is registered, once ($item)"
set_poll_seconds_a11y 5

kwin_minimise Swellguard
wait_for 5 window_minimised Swellguard || fail "KWin did not minimise the window"
sni_activate "$item" "$path"
wait_for 5 window_shown Swellguard || fail "a click on the tray icon left the window minimised"
pass "a click on the tray icon brings back a window KWin minimised ($(window_state Swellguard))"

kwin_minimise Swellguard
wait_for 5 window_minimised Swellguard || fail "KWin did not minimise the window again"
sni_menu_click "$item" "$path" "Show Dashboard"
wait_for 5 window_shown Swellguard || fail "\"Show Dashboard\" left the window minimised"
pass "\"Show Dashboard\" brings back a window KWin minimised ($(window_state Swellguard))"

kwin_minimise Swellguard
wait_for 5 window_minimised Swellguard || fail "KWin did not minimise the window a third time"
drill_advance_to 3 # NTWC issues a new product while the window is minimised
box_stays_open "while the Wayland window is minimised"
window_minimised Swellguard || fail "the alert brought the minimised window back: $(window_state Swellguard)"
sni_menu_click "$item" "$path" Exit
expect_exit "Exit from the Wayland program's tray menu"
pass "Exit from the tray menu ends the Wayland program with status 0"
summary
