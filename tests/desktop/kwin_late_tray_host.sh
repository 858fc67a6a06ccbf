#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KWin with a StatusNotifier tray that starts after the program, as when a
# panel comes up late at login. The tray host gets the icon of a native
# Wayland program, whose click and menu work; an X11 program (on Xwayland)
# gets its icon too, and minimising it then hides it in that tray, from where
# a click brings it back.
# Usage: kwin_late_tray_host.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT [SCREENSHOT]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 screenshot=${6:-}
. "$(dirname "$0")/kwin_session.sh"
need status-notifier-watcher gtk-sni-tray-standalone xdotool import identify
kwin_start
start_drill "$port" "$tls"
cd "$source" # the tray icon is loaded relative to the working directory

# tray_shot FILE: a screenshot of the tray host's bar.
tray_shot() {
  local bar
  bar=$(DISPLAY=$XWAYLAND_DISPLAY xdotool search --onlyvisible --pid "$SNI_HOST_PID" 2>/dev/null | awk 'NR == 1')
  [ -n "$bar" ] && DISPLAY=$XWAYLAND_DISPLAY import -window "$bar" "$1" 2>/dev/null
}

# tray_colours: how many colours the tray host's bar holds (1: an empty bar).
tray_colours() {
  tray_shot "$SESSION_DIR/tray.png" && identify -format '%k' "$SESSION_DIR/tray.png" 2>/dev/null || echo 0
}

# --- native Wayland program
start_program_on wayland "$program"
sleep 1 # the program has made its tray icon, with no watcher on the bus
sni_watcher_property IsStatusNotifierHostRegistered >/dev/null 2>&1 && fail "a watcher ran before the test started one"
start_sni_tray
wait_for 10 sni_item_of "$APP" ||
  fail "the late tray host did not get the Wayland program's icon: $(sni_watcher_property RegisteredStatusNotifierItems)"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the Wayland program"
pass "a tray host started after the Wayland program lists its icon, once ($item)"
tray_shows_icon() { [ "$(tray_colours)" -gt 1 ]; }
wait_for 10 tray_shows_icon || fail "the tray host's bar is empty ($(tray_colours) colours)"
colours=$(tray_colours)
pass "the tray host's bar shows the icon ($colours colours)"
[ -z "$screenshot" ] || cp "$SESSION_DIR/tray.png" "$screenshot"

kwin_minimise Swellguard
wait_for 5 window_minimised Swellguard || fail "KWin did not minimise the window"
sni_activate "$item" "$path"
wait_for 5 window_shown Swellguard || fail "a click on the late icon left the window minimised"
pass "a click on the late host's icon brings back a window KWin minimised"
sni_menu_click "$item" "$path" Exit
expect_exit "Exit from the late host's menu"
pass "Exit from the late host's menu ends the Wayland program with status 0"

# --- X11 program on Xwayland, the tray host again started after it
stop_sni_tray
start_program_on xcb "$program"
sleep 1
start_sni_tray
wait_for 10 sni_item_of "$APP" ||
  fail "the late tray host did not get the X11 program's icon: $(sni_watcher_property RegisteredStatusNotifierItems)"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the X11 program"
pass "a tray host started after the X11 program lists its icon, once ($item)"
sleep 1 # the program learns from the watcher that a host shows the icon
kwin_minimise Swellguard
wait_for 5 window_gone Swellguard || fail "with the late host, the minimised X11 window did not hide: $(window_state Swellguard)"
pass "with the late host there, minimising hides the X11 window in the tray"
sni_activate "$item" "$path"
wait_for 5 window_shown Swellguard || fail "a click on the late icon did not bring the X11 window back"
pass "a click on the late host's icon brings the X11 window back"
sni_menu_click "$item" "$path" Exit
expect_exit "Exit from the late host's menu"
pass "Exit from the late host's menu ends the X11 program with status 0"
summary
