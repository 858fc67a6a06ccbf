#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GNOME on Wayland: a second start (from a terminal, no token) of a monitor
# whose dashboard is shown and not minimised keeps the same compositor
# window, where it was, whether the dashboard has the focus or another
# window has it; a minimised dashboard still comes back.
# Usage: gnome_same_window.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
need gjs
gnome_start
start_drill "$port" "$tls"
cd "$source"
gnome_start_program "$program"

dashboard_id() { gnome_eval "$GNOME_JS windowsTitled('Swellguard')[0].get_stable_sequence()"; }
frame() { read -r _ _ _ _ _ x y w h < <(window_state Swellguard); echo "$x $y $w $h"; }
back() { read -r m s _ < <(window_state Swellguard); [ "$m$s" = 01 ]; }
focused() { read -r _ _ f _ < <(window_state Swellguard); [ "$f" = 1 ]; }
# second_start WHAT: a second start without a token, which must end with
# status 0.
second_start() {
  env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID "$program" >"$SESSION_DIR/second.log" 2>&1 &
  local pid=$!
  SESSION_PIDS+=($pid)
  expect_start_ends "$pid" "$1"
  sleep 2 # past the moment (1 s) a dashboard that did not get the focus is looked at again
}

gnome_eval "$GNOME_JS windowsTitled('Swellguard')[0].move_frame(true, 300, 200); 1" >/dev/null
wait_for 5 focused || fail "the dashboard does not have the focus: $(window_state Swellguard)"
before=$(dashboard_id) where=$(frame)
second_start "a second start with the dashboard focused"
[ "$(dashboard_id)" = "$before" ] || fail "the focused dashboard came back as a new window"
[ "$(frame)" = "$where" ] || fail "the dashboard moved from $where to $(frame)"
back || fail "the dashboard is $(window_state Swellguard)"
pass "a second start keeps the focused dashboard as the same window, at $where"

# Another program's window takes the focus; the dashboard stays in view.
spawn other gjs -c "imports.gi.versions.Gtk = '3.0'; const Gtk = imports.gi.Gtk; Gtk.init(null);
  const w = new Gtk.Window({title: 'Other'}); w.set_default_size(300, 200); w.move(1400, 700);
  w.show_all(); Gtk.main();"
other_focused() { [ "$(gnome_eval "$GNOME_JS windowsTitled('Other').length ? windowsTitled('Other')[0].has_focus() : false")" = true ]; }
wait_for 10 other_focused || fail "the other window did not take the focus"
back || fail "the dashboard is $(window_state Swellguard)"
second_start "a second start with another window focused"
[ "$(dashboard_id)" = "$before" ] ||
  fail "the dashboard, on screen but not focused, came back as a new window"
[ "$(frame)" = "$where" ] || fail "the dashboard moved from $where to $(frame)"
back || fail "the dashboard is $(window_state Swellguard)"
read -r _ _ f _ d _ < <(window_state Swellguard)
pass "with another window focused, a second start keeps the same window at $where (focused $f, demands attention $d)"

gnome_window Swellguard minimize
minimised() { read -r m _ < <(window_state Swellguard); [ "$m" = 1 ]; }
wait_for 3 minimised || fail "the shell did not minimise the dashboard"
second_start "a second start with the dashboard minimised"
wait_for 5 back || fail "the minimised dashboard stays $(window_state Swellguard)"
[ "$(window_count Swellguard)" = 1 ] || fail "more than one dashboard"
pass "a minimised dashboard comes back on a second start ($( [ "$(dashboard_id)" = "$before" ] && echo the same window || echo mapped anew))"
summary
