#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KWin with a StatusNotifier tray that starts after the program, as when a
# panel comes up late at login (its watcher and host together, KWIN_HOST_DELAY
# seconds after the program, 10 unless told). The tray host shows the icon
# of a native Wayland program within a second of its start, once; a click on
# it keeps the window KWin shows as the same window, and brings back a
# minimised one; its menu works. An X11 program (on Xwayland) gets its icon as soon, and
# minimising it then hides it in that tray, from where a click brings it back.
# A minimise the moment the host starts never hides the window before the
# icon is in the tray.
# Usage: kwin_late_tray_host.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT [SCREENSHOT]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 screenshot=${6:-}
. "$(dirname "$0")/kwin_session.sh"
need status-notifier-watcher gtk-sni-tray-standalone xdotool xprop import identify bc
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

now() { date +%s.%N; }
since() { printf '%.2f' "$(echo "$(now) - $1" | bc)"; }

# late_host WHAT [X11_WINDOW]: starts the watcher and the tray host together,
# minimises the program's window at once and watches the tray's bar for the
# icon. An X11 window hidden (withdrawn) before the icon shows fails the test.
late_host() {
  local what=$1 win=${2:-} started icon_at="" hidden_at="" deadline
  sleep "${KWIN_HOST_DELAY:-10}"
  sni_watcher_property IsStatusNotifierHostRegistered >/dev/null 2>&1 && fail "a watcher ran before the test started one"
  started=$(now)
  spawn sni-watcher env DISPLAY="$XWAYLAND_DISPLAY" status-notifier-watcher
  SNI_WATCHER_PID=$LAST_PID
  spawn sni-host env DISPLAY="$XWAYLAND_DISPLAY" GDK_BACKEND=x11 gtk-sni-tray-standalone
  SNI_HOST_PID=$LAST_PID
  kwin_minimise Swellguard
  deadline=$((SECONDS + 10))
  while [ "$SECONDS" -lt "$deadline" ] && [ -z "$icon_at" ]; do
    tray_shows_icon && icon_at=$(since "$started")
    if [ -z "$icon_at" ] && [ -n "$win" ] &&
      ! DISPLAY=$XWAYLAND_DISPLAY xprop -id "$win" WM_STATE 2>/dev/null | grep -q 'window state: \(Normal\|Iconic\)'; then
      hidden_at=$(since "$started")
      tray_shows_icon || fail "minimising hid the $what $hidden_at s after the host's start, no icon in the tray"
    fi
    sleep 0.05
  done
  [ -n "$icon_at" ] || fail "no icon of the $what in the late host's bar 10 s after its start"
  echo "$what: icon in the bar $icon_at s after the host's start"
  [ "$(echo "$icon_at <= 1" | bc)" = 1 ] || fail "the $what's icon took $icon_at s after the host's start"
  pass "a tray host started after the $what shows its icon $icon_at s after its own start"
}
tray_shows_icon() { [ "$(tray_colours)" -gt 1 ]; }

# --- native Wayland program
start_program_on wayland "$program"
late_host "Wayland program"
wait_for 10 sni_item_of "$APP" ||
  fail "the late tray host did not get the Wayland program's icon: $(sni_watcher_property RegisteredStatusNotifierItems)"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the Wayland program"
pass "a tray host started after the Wayland program lists its icon, once ($item)"
wait_for 10 tray_shows_icon || fail "the tray host's bar is empty ($(tray_colours) colours)"
colours=$(tray_colours)
pass "the tray host's bar shows the icon ($colours colours)"
[ -z "$screenshot" ] || cp "$SESSION_DIR/tray.png" "$screenshot"

# A click on the icon while the dashboard is on screen keeps KWin's window.
window_uid() {
  kwin_script 'workspace.clientList().forEach(function (c) {
    if (c.caption == "Swellguard") out(c.internalId + " " + c.x + " " + c.y);
  });' | head -n1
}
kwin_script 'workspace.clientList().forEach(function (c) {
  if (c.caption == "Swellguard") c.minimized = false;
});' >/dev/null
wait_for 5 window_shown Swellguard || fail "KWin did not bring the window back"
before=$(window_uid)
sni_activate "$item" "$path"
sleep 1.5 # past the moment (1 s) an unfocused window is looked at again
after=$(window_uid)
[ -n "$before" ] && [ "$after" = "$before" ] || fail "a click with the window on screen made a new window: $before, then $after"
window_shown Swellguard || fail "a click with the window on screen left it $(window_state Swellguard)"
pass "a click on the icon with the Wayland window on screen keeps the same window ($before)"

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
win=$(DISPLAY=$XWAYLAND_DISPLAY xdotool search --pid "$APP" --name '^Swellguard$' | head -n1)
[ -n "$win" ] || fail "no X11 window of the program"
late_host "X11 program" "$win"
wait_for 10 sni_item_of "$APP" ||
  fail "the late tray host did not get the X11 program's icon: $(sni_watcher_property RegisteredStatusNotifierItems)"
read -r item path < <(sni_item_of "$APP")
one_sni_item_of "$APP" "the X11 program"
pass "a tray host started after the X11 program lists its icon, once ($item)"
if window_minimised Swellguard; then
  pass "minimised before its icon was in the tray, the X11 window stayed minimised, not hidden"
  kwin_script 'workspace.clientList().forEach(function (c) {
    if (c.caption == "Swellguard") { c.minimized = false; workspace.activeClient = c; }
  });' >/dev/null
  wait_for 5 window_shown Swellguard || fail "KWin did not bring the X11 window back"
  sleep 0.5 # the program has seen it back
fi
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
