#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GNOME on Wayland, where the compositor alone places windows: an alert's
# box with the dashboard on screen opens over the dashboard (centred across
# it, inside its frame) as the shell's modal dialog of it. Minimised from
# the shell's side then, the dashboard does not take the box with it: the
# box shows again on its own in the middle of the monitor (of its free
# area, below the top bar). With the dashboard minimised, the next box
# opens there too, and the dashboard stays minimised. The box has the
# keyboard focus each time, and Return closes it.
# Usage: gnome_box_place.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
install_desktop_entry "$program" "$source"
gnome_start
start_drill "$port" "$tls" --advance signal
cd "$source"
gnome_start_program "$program"
gnome_poll_every_5s PTWC || fail "the poll interval did not go down to 5 s"

BOX='TSUNAMI PRODUCT UPDATE'
box_there() { [ "$(window_count "$BOX")" = 1 ]; }
box_gone() { [ "$(window_count "$BOX")" = 0 ]; }
box_settled() { gnome_placed "$BOX" && gnome_focused "$BOX"; }
# box_type: the shell's type of the box's window (MODAL_DIALOG, NORMAL...).
box_type() {
  gnome_eval "$GNOME_JS (() => { const t = windowsTitled('$BOX')[0].get_window_type();
    return Object.keys(imports.gi.Meta.WindowType).find(k => imports.gi.Meta.WindowType[k] === t); })()"
}
# centre_off AX W BX V: how far the centre of a span (AX, width W) lies from
# that of another (BX, width V), in pixels, either way.
centre_off() { local d=$(( (2 * $1 + $2) - (2 * $3 + $4) )); echo $(( (d < 0 ? -d : d) / 2 )); }
# return_closes_box: Return in the box, focused first; true once it is gone.
return_closes_box() {
  box_gone && return 0
  gnome_focus "$BOX" || return 1
  gnome_keys 28
  wait_for 2 box_gone
}

# The dashboard on screen, where the shell placed it.
wait_for 10 gnome_focus Swellguard || fail "the dashboard does not take the focus: $(window_state Swellguard)"
read -r _ _ _ _ _ dx dy dw dh < <(window_state Swellguard)
drill_advance_to 2 # PTWC revises its product
wait_for 20 box_there || fail "no alert box over the shown dashboard"
wait_for 10 box_settled || true # the checks below say what is wrong
read -r minimised showing focused transient _ x y w h < <(window_state "$BOX")
type=$(box_type)
[ "$minimised$showing" = 01 ] || fail "the box is not on screen (minimised $minimised, showing $showing)"
[ "$type" = MODAL_DIALOG ] && [ "$transient" = 1 ] ||
  fail "the box is not the shell's modal dialog of the dashboard (type $type, transient $transient)"
off=$(centre_off "$x" "$w" "$dx" "$dw")
[ "$off" -le 2 ] && [ "$x" -ge "$dx" ] && [ "$y" -ge "$dy" ] &&
  [ $((x + w)) -le $((dx + dw)) ] && [ $((y + h)) -le $((dy + dh)) ] ||
  fail "the box's frame $x,$y ${w}x$h is not centred over the dashboard's $dx,$dy ${dw}x$dh (off by $off px)"
pass "over the shown dashboard ($dx,$dy ${dw}x$dh), the box's frame $x,$y ${w}x$h, centred across it"
[ "$focused" = 1 ] || fail "the box over the dashboard does not have the focus"
read -r _ _ dashboard_focused _ < <(window_state Swellguard)
[ "$dashboard_focused" = 0 ] || fail "the dashboard kept the focus beside its box"
pass "the box over the dashboard has the keyboard focus"

minimised() { read -r m _ < <(window_state Swellguard); [ "$m" = 1 ]; }
minimise() { minimised || gnome_window Swellguard minimize; minimised; }
# The middle of the monitor's free area, below the shell's top bar, as the
# shell centres a dialog, and as the program centres the box elsewhere.
read -r ax ay aw ah < <(gnome_eval "(() => { const r = global.workspace_manager.get_active_workspace()
  .get_work_area_for_monitor(0); return [r.x, r.y, r.width, r.height].join(' '); })()")
# box_centred_on_its_own WHEN: the box on screen, transient for nothing,
# centred on the free area, focused, and the dashboard still minimised.
box_centred_on_its_own() {
  local minimised showing focused transient x y w h type off_x off_y
  read -r minimised showing focused transient _ x y w h < <(window_state "$BOX")
  type=$(box_type)
  [ "$minimised$showing" = 01 ] || fail "$1: the box is not on screen (minimised $minimised, showing $showing)"
  [ "$transient" = 0 ] || fail "$1: the box is transient for the minimised dashboard, and hidden with it"
  off_x=$(centre_off "$x" "$w" "$ax" "$aw") off_y=$(centre_off "$y" "$h" "$ay" "$ah")
  [ "$off_x" -le 2 ] && [ "$off_y" -le 2 ] ||
    fail "$1: the box's frame $x,$y ${w}x$h (type $type) is not centred on the monitor's free area $ax,$ay ${aw}x$ah (off by $off_x,$off_y px)"
  pass "$1: the box's frame $x,$y ${w}x$h is centred on the monitor's free area $ax,$ay ${aw}x$ah"
  [ "$focused" = 1 ] || fail "$1: the box does not have the focus"
  minimised || fail "$1: the box brought the dashboard back: $(window_state Swellguard)"
  pass "$1: the box has the keyboard focus; the dashboard stays minimised"
}
box_shown_on_its_own() {
  local showing transient
  read -r _ showing _ transient _ < <(window_state "$BOX")
  [ "$showing$transient" = 10 ] && box_settled
}

# Minimised with the box open over it.
wait_for 5 minimise || fail "the shell did not minimise the dashboard: $(window_state Swellguard)"
wait_for 10 box_shown_on_its_own || true
box_centred_on_its_own "the dashboard minimised under its box"
wait_for 6 return_closes_box || fail "Return did not close the box of the minimised dashboard"

drill_advance_to 3 # NTWC issues a new product
wait_for 20 box_there || fail "no alert box while the dashboard is minimised"
wait_for 10 box_settled || true
box_centred_on_its_own "a box with the dashboard minimised"
wait_for 6 return_closes_box || fail "Return did not close the box beside the minimised dashboard"

gnome_window Swellguard delete # the title bar's close button, as the shell sends it
expect_exit "closing the dashboard"
summary
