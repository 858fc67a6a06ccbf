#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GNOME on Wayland, where there is no tray and minimising is the only way to
# put the dashboard away: with the dashboard minimised from the shell, an
# alert's box is shown on its own (not minimised with the dashboard, on its
# workspace, wide enough for its whole title, inside the monitor), the
# dashboard stays minimised, and the shell holds a critical notification
# with the box's title and text from the program. Return closes the box; a
# click on the notification brings the dashboard back, focused. With the
# dashboard on another workspace, the next box shows on the one in view.
# Usage: gnome_alert_box.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT [SCREENSHOT]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 screenshot=${6:-}
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
install_desktop_entry "$program" "$source"
gnome_start
# The alert's notification goes to the shell: its service up first.
wait_for 10 gnome_notifications_served || fail "the shell does not serve notifications"
start_drill "$port" "$tls" --advance signal
cd "$source"
gnome_start_program "$program"

gnome_poll_every_5s PTWC || fail "the poll interval did not go down to 5 s"
minimised() { read -r m _ < <(window_state Swellguard); [ "$m" = 1 ]; }
minimise() { minimised || gnome_window Swellguard minimize; minimised; }
wait_for 5 minimise || fail "the shell did not minimise the dashboard: $(window_state Swellguard)"
pass "the dashboard is minimised from the shell's side"

drill_advance_to 2 # PTWC revises its product
box_there() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 1 ]; }
# Placed by the shell, and given the focus (a moment after it is mapped).
box_settled() { gnome_placed 'TSUNAMI PRODUCT UPDATE' && gnome_focused 'TSUNAMI PRODUCT UPDATE'; }
wait_for 20 box_there || fail "no alert box while the dashboard is minimised"
# The checks below say what is wrong with a box that never settles.
wait_for 10 box_settled || true
read -r minimised showing focused transient _ x y w h < <(window_state 'TSUNAMI PRODUCT UPDATE')
[ "$minimised" = 0 ] && [ "$showing" = 1 ] ||
  fail "the box is not on screen (minimised $minimised, showing $showing)"
[ "$transient" = 0 ] || fail "the box is transient for the dashboard, and goes with it"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1920 ] && [ $((y + h)) -le 1080 ] ||
  fail "the box's frame $x,$y ${w}x$h is not inside the 1920x1080 monitor"
pass "the box shows with the dashboard minimised: its own window, frame $x,$y ${w}x$h, focused $focused"
[ "$focused" = 1 ] || fail "the shell did not give the box the focus"
pass "the box has the keyboard focus"
# The title, centred at 14 px in Qt's own title bar, clears the window icon
# on the left and the three buttons on the right (80 px each side).
title_width=$(text_width 'TSUNAMI PRODUCT UPDATE' 14)
[ "$w" -ge $((title_width + 160)) ] || fail "the box is $w px wide, too narrow for its title"
read -r minimised _ < <(window_state Swellguard)
[ "$minimised" = 1 ] || fail "the alert brought the dashboard back: $(window_state Swellguard)"
pass "the box is $w px wide, room for its title; the dashboard stays minimised"
[ -z "$screenshot" ] || timeout 10 gnome-screenshot -f "$screenshot" || true

has_note() { [ -n "$(notification_titled 'TSUNAMI PRODUCT UPDATE')" ]; }
wait_for 5 has_note || fail "the shell holds no notification of the alert"
note=$(notification_titled 'TSUNAMI PRODUCT UPDATE')
python3 - "$note" <<'PY' || fail "the notification is not the alert's: $note"
import json, sys
n = json.loads(sys.argv[1])
assert n["source"] in ("Swellguard", "org.tremvale.Swellguard"), n
assert n["body"] == "[PTWC] Tsunami Threat Message Number 2\n\nUpdated: 2026-01-01T00:30:00Z", n
assert n["urgency"] == 3, n  # critical
PY
pass "the shell holds a critical notification from Swellguard with the box's title and text"

box_gone() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 0 ]; }
# return_closes_box: Return in the box, focused first; true once the box is
# gone (for wait_for, which presses it again while the box stays).
return_closes_box() {
  box_gone && return 0
  gnome_focus 'TSUNAMI PRODUCT UPDATE' || return 1
  gnome_keys 28
  wait_for 2 box_gone
}
wait_for 6 return_closes_box || fail "Return did not close the box"
pass "Return closes the box"

[ "$(gnome_activate_notification 'TSUNAMI PRODUCT UPDATE')" = 1 ] || fail "no notification to click"
dashboard_back() { read -r m s f _ < <(window_state Swellguard); [ "$m$s$f" = 011 ] && gnome_placed Swellguard; }
wait_for 5 dashboard_back || fail "a click on the notification left the dashboard $(window_state Swellguard)"
pass "a click on the notification brings the dashboard back, focused"

# The dashboard on another workspace than the one the user looks at.
# NOTE: first past the moment (1 s after the click) at which a dashboard that
# did not get the focus would be mapped again, on the workspace in view.
sleep 1.5
wait_for 5 dashboard_back || fail "the dashboard did not stay back: $(window_state Swellguard)"
on_other_workspace() {
  [ "$(gnome_eval "$GNOME_JS windowsTitled('Swellguard')[0].get_workspace().index()")" = 1 ] &&
    [ "$(gnome_eval 'global.workspace_manager.get_active_workspace_index()')" = 0 ]
}
# move_to_other_workspace: moves it there unless it is; true once it is.
move_to_other_workspace() {
  on_other_workspace && return 0
  gnome_eval "$GNOME_JS windowsTitled('Swellguard')[0].change_workspace_by_index(1, true); 1" >/dev/null
  sleep 0.2
  on_other_workspace
}
wait_for 10 move_to_other_workspace || fail "the dashboard did not move to the second workspace"
drill_advance_to 3 # NTWC issues a new product
wait_for 20 box_there || fail "no alert box with the dashboard on another workspace"
wait_for 10 gnome_placed 'TSUNAMI PRODUCT UPDATE' || true
read -r minimised showing _ < <(window_state 'TSUNAMI PRODUCT UPDATE')
box_workspace=$(gnome_eval "$GNOME_JS windowsTitled('TSUNAMI PRODUCT UPDATE')[0].get_workspace().index()")
[ "$minimised$showing" = 01 ] && [ "$box_workspace" = 0 ] ||
  fail "the box is not on the workspace in view (workspace $box_workspace, showing $showing)"
pass "with the dashboard on another workspace, the box shows on the one in view"
wait_for 6 return_closes_box || fail "Return did not close the second box"

gnome_window Swellguard delete # the title bar's close button, as the shell sends it
expect_exit "closing the dashboard"
summary
