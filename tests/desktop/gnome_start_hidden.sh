#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --hidden on GNOME Shell (Wayland, no tray): the dashboard starts
# minimised, where the shell's overview and Alt+Tab have it; the feeds are
# polled at once; an alert shows its box on screen while the dashboard stays
# minimised; activating the dashboard from the shell brings it back.
# Usage: gnome_start_hidden.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
gnome_start
start_drill "$port" "$tls" --advance signal
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # the poll slider is moved through AT-SPI
export ATSPI_APP=$(basename "$program") # not the shell's own sliders
box='TSUNAMI PRODUCT UPDATE'

"$program" --hidden >"$SESSION_DIR/program.log" 2>&1 &
APP=$!
SESSION_PIDS+=($APP)
minimised() { local m; read -r m _ < <(window_state "$1"); [ "$m" = 1 ]; }
wait_for 20 gnome_has_dashboard || fail "the shell has no dashboard window"
wait_for 10 minimised Swellguard || fail "the dashboard is not minimised: $(window_state Swellguard)"
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "the hidden start polled nothing"
sleep 1
minimised Swellguard || fail "the dashboard did not stay minimised: $(window_state Swellguard)"
pass "started hidden on GNOME, the dashboard is minimised ($(window_state Swellguard)); both feeds polled at once"

atspi_walk set-slider 5 || fail "could not set the poll slider through AT-SPI"
drill_advance_to 2 # PTWC revises its product
wait_for 30 gnome_placed "$box" || fail "no alert box on screen: $(window_state "$box")"
minimised Swellguard || fail "the alert brought the dashboard back: $(window_state Swellguard)"
pass "an alert shows its box on screen ($(window_state "$box")); the dashboard stays minimised"
gnome_window "$box" delete
kill -0 "$APP" 2>/dev/null || fail "closing the alert box ended the program"

gnome_window Swellguard activate
wait_for 5 gnome_placed Swellguard || fail "activating did not bring the dashboard back: $(window_state Swellguard)"
pass "activated from the shell, the dashboard comes back ($(window_state Swellguard))"
gnome_window Swellguard delete
expect_exit "closing the dashboard"
pass "closing the dashboard ends the program with status 0"
summary
