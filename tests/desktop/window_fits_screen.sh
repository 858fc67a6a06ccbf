#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window on a screen too small for it, or scaled up: its whole frame,
# title bar and buttons included, lies on the screen; moved by the user in its
# first seconds, it stays where it was put; and the sidebar's last row
# answers.
# Usage: window_fits_screen.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT SCREEN [SCALE]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 screen=$6 scale=${7:-}
. "$(dirname "$0")/session.sh"
SESSION_SCREEN="${screen}x24" session_start
[ -z "$scale" ] || export QT_SCALE_FACTOR="$scale"
cd "$source"
start_program "$program"
sleep 1 # the window manager has framed and placed the window
shown=$(frame_on_screen "$WIN") || fail "the window's $shown: not all on screen"
pass "on ${screen}${scale:+ at scale $scale} the whole $shown"
[ -z "${SWELLGUARD_FIT_SCREENSHOT:-}" ] || import -window root "$SWELLGUARD_FIT_SCREENSHOT"
# Where the user puts the window is theirs, also in its first seconds: moved
# partly off the screen, it stays there.
read -r sw _ < <(xdotool getdisplaygeometry)
xdotool windowmove "$WIN" $((sw - 400)) 150
sleep 3.5
[ "$(window_origin "$WIN")" = "$((sw - 400)) 150" ] ||
  fail "moved by the user to $((sw - 400)),150, the window went back to $(window_origin "$WIN")"
pass "moved by the user in its first seconds, partly off the screen, the window stays where it was put"
xdotool windowmove "$WIN" "$WX" "$WY" # back, for the sidebar's check
wait_for 5 sh -c "xwininfo -id $WIN | grep -q 'Absolute upper-left X:  *$WX\$'" || fail "the window did not move back"
# The sidebar is reachable: its last row, About, shows the About page.
page_text 5 | grep -q '^Swellguard' || fail "the About row did not show the About page"
pass "the sidebar answers: its last row shows the About page"
close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
