#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --hidden on KWin (Wayland) with a StatusNotifier tray: started hidden, an
# X11 program (on Xwayland) and a native Wayland program each register their
# tray icon, poll at once and give KWin no window at all; a click on the
# icon brings the dashboard. The Wayland program, never shown, shows the box
# of the next cycle's revision while KWin still has no dashboard (the drill
# build starts with a poll interval of 15 s, SWELLGUARD_DRILL_POLL_S, as no
# slider can be moved on a dashboard never shown). "Exit" from the tray menu
# ends each with status 0.
# Usage: kwin_start_hidden.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/kwin_session.sh"
need status-notifier-watcher gtk-sni-tray-standalone
kwin_start
start_sni_tray
start_drill "$port" "$tls" --advance signal
cd "$source" # the tray icon is loaded relative to the working directory
box='TSUNAMI PRODUCT UPDATE'
export SWELLGUARD_DRILL_POLL_S=15 # the next cycle, without three minutes' wait
served() { grep -c "^served NTWC " "$SESSION_DIR/drill.log" || true; }
served_more() { [ "$(served)" -gt "$1" ]; }

# start_hidden_on PLATFORM: the program started with --hidden there; sets
# APP, ITEM and ITEM_PATH once its tray icon is registered and it has polled.
start_hidden_on() {
  local display="" before
  [ "$1" = wayland ] || display=$XWAYLAND_DISPLAY
  before=$(served)
  DISPLAY=$display QT_QPA_PLATFORM=$1 "$program" --hidden >"$SESSION_DIR/program-$1.log" 2>&1 &
  APP=$!
  SESSION_PIDS+=($APP)
  wait_for 20 sni_item_of "$APP" || fail "the $1 program's tray icon is not registered"
  read -r ITEM ITEM_PATH < <(sni_item_of "$APP")
  wait_for 20 served_more "$before" || fail "the hidden $1 program polled nothing"
  sleep 1 # a dashboard mapped late would show by now
  window_gone Swellguard || fail "the hidden $1 program shows its dashboard: $(window_state Swellguard)"
  pass "started hidden, the $1 program registers its tray icon ($ITEM), polls at once and gives KWin no window"
}

start_hidden_on xcb
sni_activate "$ITEM" "$ITEM_PATH"
wait_for 5 window_shown Swellguard || fail "a click on the tray icon did not show the X11 dashboard"
pass "a click on the tray icon shows the X11 dashboard"
sni_menu_click "$ITEM" "$ITEM_PATH" Exit
expect_exit "Exit from the X11 program's tray menu"
pass "Exit from the tray menu ends the X11 program with status 0"

start_hidden_on wayland
drill_advance_to 2 # PTWC revises its product, for the next cycle
wait_for 200 window_shown "$box" || fail "no alert box at the next cycle ($(kwin_windows | tr '\n' ' '))"
window_gone Swellguard || fail "the alert brought the dashboard: $(window_state Swellguard)"
pass "the next cycle's revision shows its box; KWin still has no dashboard"
sni_activate "$ITEM" "$ITEM_PATH"
wait_for 5 window_shown Swellguard || fail "a click on the tray icon did not show the Wayland dashboard"
pass "a click on the tray icon shows the Wayland dashboard"
sni_menu_click "$ITEM" "$ITEM_PATH" Exit
expect_exit "Exit from the Wayland program's tray menu"
pass "Exit from the tray menu ends the Wayland program with status 0"
summary
