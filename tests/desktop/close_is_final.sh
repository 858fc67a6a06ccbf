#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A close is final, also while it waits for a request in flight: the bus name
# is free at once, so a start in that moment runs a monitor of its own; an
# Activate that reaches the closing monitor is refused, and a click on its
# tray icon brings nothing back; the closing program ends with status 0.
# Usage: close_is_final.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need dbus-send
session_start
# From step 2 on the host answers after 6 s: the close waits its whole 3 s.
start_drill "$port" "$tls" --advance signal --delay-from 2 --delay 6
cd "$source"
start_program "$program"
name=$(basename "$program")
bus_name="org.tremvale.Swellguard.session_x11_${DISPLAY#:}"
owner_of() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner "string:$1" 2>/dev/null | awk -F'"' '/string/{print $2}'
}
first=$(owner_of "$bus_name")
[ -n "$first" ] || fail "the running monitor does not own $bus_name"
wait_for 15 has_tray_icon "$name" || fail "no tray icon"
read -r ix iy < <(window_origin "$(tray_icon_of "$name")")
set_poll_seconds 5
drill_advance_to 2
wait_for 15 grep -q "delaying PTWC step 2" "$SESSION_DIR/drill.log" || fail "the slow request was never made"

# NOTE: one press, sent at once: what follows must reach the program in
# the wait that this close begins.
xdotool windowactivate --sync "$WIN" key alt+F4 # the window manager's close
wait_for 2 sh -c "[ -z \"\$(dbus-send --session --print-reply --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:$bus_name 2>/dev/null)\" ]" ||
  fail "the bus name was still held 2 s after the close"
kill -0 "$APP" 2>/dev/null || fail "the program ended before its wait for the request"
pass "the bus name is free at once while the close waits for the request in flight"

# In the wait: an Activate straight to the closing program, a click on its
# tray icon, and a start from the menu.
dbus-send --session --print-reply --reply-timeout=9000 --dest="$first" /org/tremvale/Swellguard \
  org.tremvale.Swellguard.Activate >"$SESSION_DIR/activate.log" 2>&1 &
activate=$!
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
"$program" >"$SESSION_DIR/second.log" 2>&1 &
second=$!
SESSION_PIDS+=($second)

expect_exit "closing the window, with an Activate and a tray click in its wait,"
pass "the closing program ends with status 0 after an Activate and a tray click in its wait"
wait "$activate" || true
grep -q "org.tremvale.Swellguard.Error.Closing" "$SESSION_DIR/activate.log" ||
  fail "the Activate got: $(cat "$SESSION_DIR/activate.log")"
pass "the Activate that reached the closing program was refused"

kill -0 "$second" 2>/dev/null || fail "the start made during the close ended: $(cat "$SESSION_DIR/second.log")"
wait_for 20 has_window Swellguard || fail "the start made during the close shows no window"
owner=$(owner_of "$bus_name")
[ -n "$owner" ] && [ "$owner" != "$first" ] || fail "the new monitor does not own $bus_name ($owner)"
pass "the start made during the close runs a monitor of its own and owns the name"

# The new monitor answers for the session: a start now hands over to it.
"$program" >"$SESSION_DIR/third.log" 2>&1 &
third=$!
expect_start_ends "$third" "a start next to the new monitor"
[ "$(xdotool search --onlyvisible --name '^Swellguard$' | wc -l)" -eq 1 ] || fail "more than one dashboard"
pass "a later start hands over to the new monitor and ends with status 0"

APP=$second
WIN=$(window_named Swellguard)
close_by_window_manager "$WIN"
expect_exit "closing the new monitor's window"
pass "closing the new monitor's window ends it with status 0"
summary
