#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GNOME on Wayland: a second start brings the minimised dashboard forward.
# Started from the shell, as its launchers start programs, it hands the
# shell's startup id to the running monitor, whose dashboard then comes back
# at once, focused, the same window. Started with no token at all (from a
# terminal that gives none), the dashboard still comes back un-minimised, a
# moment later, and is focused or demands attention. Each second start ends
# with status 0 and leaves one monitor running. Behind another program's
# focused window (zenity), a second start, from the shell or with no token,
# brings the dashboard forward or makes it demand attention, five times of
# five each.
# Usage: gnome_second_start.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
need zenity
gnome_start
start_drill "$port" "$tls"
cd "$source"
gnome_start_program "$program"

dashboard_id() { gnome_eval "$GNOME_JS windowsTitled('Swellguard')[0].get_stable_sequence()"; }
minimised() { read -r m _ < <(window_state Swellguard); [ "$m" = 1 ]; }
minimise() { minimised || gnome_window Swellguard minimize; minimised; }
# minimise_dashboard: minimised, as a user would a moment after the last
# activation, and still minimised a moment later.
# NOTE: a dashboard the program did not see become active within a second
# of an activation is mapped again then; minimised before that, it would
# come back on its own. Minimised again where it has.
minimise_dashboard() {
  local _
  sleep 1
  for _ in 1 2 3; do
    wait_for 3 minimise || fail "the shell did not minimise the dashboard: $(window_state Swellguard)"
    sleep 1.2
    minimised && return 0
  done
  fail "the dashboard does not stay minimised: $(window_state Swellguard)"
}
back_and_focused() { read -r m s f _ < <(window_state Swellguard); [ "$m$s$f" = 011 ] && gnome_placed Swellguard; }
back() { gnome_placed Swellguard; }
# back_and_noticed: back, and focused or demanding attention; the shell
# decides a moment after it has placed the window.
back_and_noticed() {
  local f d
  read -r _ _ f _ d _ < <(window_state Swellguard)
  back && { [ "$f" = 1 ] || [ "$d" = 1 ]; }
}
second_done() { [ -s "$SESSION_DIR/second.status" ]; }

# What the shell's launcher starts: the second start, noting what it was
# given and how it ended.
cat >"$SESSION_DIR/second-start" <<SH
#!/bin/sh
env | grep -E '^(XDG_ACTIVATION_TOKEN|DESKTOP_STARTUP_ID)=' >"$SESSION_DIR/second.env"
cd "$source"
QT_QPA_PLATFORM=wayland "$program" >"$SESSION_DIR/second.log" 2>&1
echo \$? >"$SESSION_DIR/second.status"
SH
chmod +x "$SESSION_DIR/second-start"

minimise_dashboard
before=$(dashboard_id)
gnome_eval "const {Gio} = imports.gi;
  Gio.AppInfo.create_from_commandline('$SESSION_DIR/second-start', 'Swellguard',
    Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
  .launch([], global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)); 1" >/dev/null
wait_for 15 second_done || fail "the second start from the shell did not end"
[ "$(cat "$SESSION_DIR/second.status")" = 0 ] ||
  fail "the second start ended with status $(cat "$SESSION_DIR/second.status"): $(cat "$SESSION_DIR/second.log")"
grep -q . "$SESSION_DIR/second.env" || fail "the shell's launcher gave no startup id or token"
# The same window, activated: not the program mapping it anew a moment later.
wait_for 3 back_and_focused || fail "the dashboard did not come back focused: $(window_state Swellguard)"
[ "$(dashboard_id)" = "$before" ] || fail "the dashboard came back as a new window, not by activation"
[ "$(window_count Swellguard)" = 1 ] || fail "more than one dashboard"
pass "started from the shell ($(cut -d= -f1 "$SESSION_DIR/second.env" | tr '\n' ' ')given), a second start ends with status 0 and the dashboard comes back at once, focused"

minimise_dashboard
env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID "$program" >"$SESSION_DIR/third.log" 2>&1 &
third=$!
SESSION_PIDS+=($third)
expect_start_ends "$third" "the start without a token"
wait_for 5 back || fail "without a token the dashboard stays $(window_state Swellguard)"
wait_for 3 back_and_noticed || fail "the dashboard is back but neither focused nor demanding attention"
# Past the moment (a second after the activation) at which the program maps
# again a dashboard it did not see become active: still back.
sleep 1.5
wait_for 5 back_and_noticed || fail "the dashboard did not stay back: $(window_state Swellguard)"
read -r _ _ focused _ demands _ < <(window_state Swellguard)
[ "$(window_count Swellguard)" = 1 ] || fail "more than one dashboard"
pass "with no token the dashboard still comes back un-minimised (focused $focused, demands attention $demands)"
[ "$(pgrep -c -f "^$program\$" || true)" -eq 1 ] || fail "more than one monitor runs"

# Behind another program's window, which has the focus: a second start
# from the shell's launcher and one with no token, five of each. Each ends
# with the dashboard focused, or (where the shell refuses it the focus)
# demanding attention, which GNOME shows as "Swellguard is ready".
OTHER='Another window'
GDK_BACKEND=wayland zenity --info --title "$OTHER" --text 'A window in front of the dashboard' --width 1600 --height 900 \
  >"$SESSION_DIR/zenity.log" 2>&1 &
SESSION_PIDS+=($!)
wait_for 15 gnome_placed "$OTHER" || fail "the other window did not appear: $(window_state "$OTHER")"
noticed() {
  local f d
  read -r _ _ f _ d _ < <(window_state Swellguard)
  [ "$f" = 1 ] || [ "$d" = 1 ]
}
# behind: the other window focused, the dashboard shown but neither focused
# nor demanding attention (a focus clears that).
behind() {
  local m f d
  gnome_focus Swellguard >/dev/null || true
  gnome_focus "$OTHER" || return 1
  read -r m _ f _ d _ < <(window_state Swellguard)
  [ "$m$f$d" = 000 ]
}
launch_from_shell() {
  rm -f "$SESSION_DIR/second.status"
  gnome_eval "const {Gio} = imports.gi;
    Gio.AppInfo.create_from_commandline('$SESSION_DIR/second-start', 'Swellguard',
      Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
    .launch([], global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1)); 1" >/dev/null
  wait_for 15 second_done || fail "the second start from the shell did not end"
  [ "$(cat "$SESSION_DIR/second.status")" = 0 ] || fail "the second start ended with status $(cat "$SESSION_DIR/second.status")"
}
launch_from_terminal() {
  env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID "$program" >"$SESSION_DIR/behind.log" 2>&1 &
  local pid=$!
  SESSION_PIDS+=($pid)
  expect_start_ends "$pid" "the start without a token"
}
for how in from_shell from_terminal; do
  outcomes=
  for round in 1 2 3 4 5; do
    wait_for 10 behind || fail "the other window could not be put in front: $(window_state Swellguard)"
    "launch_$how"
    wait_for 5 noticed || fail "$how, round $round: the dashboard is neither focused nor demanding attention: $(window_state Swellguard)"
    read -r _ _ f _ d _ < <(window_state Swellguard)
    outcomes+=" focused=$f/attention=$d"
    [ "$(window_count Swellguard)" = 1 ] || fail "more than one dashboard"
  done
  pass "behind another focused window, a second start ${how/_/ } 5 of 5 times brings the dashboard forward or makes it ask for attention:$outcomes"
done

gnome_window Swellguard delete
expect_exit "closing the dashboard"
pass "closing the dashboard ends the program with status 0"
summary
