#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "Start at login", driven through AT-SPI as a screen reader's user drives
# it. Ticked, it writes $XDG_CONFIG_HOME/autostart/org.tremvale.Swellguard.desktop,
# which desktop-file-validate passes and whose Exec starts this program with
# --hidden; the next start finds the box ticked; ticking an alarm option
# writes the entry again with that option, unticking it without; what a desktop runs from the
# entry at login starts the monitor hidden in the tray. Unticked, the entry
# is gone. An entry of the user's own under that name is left as it is, byte
# for byte, and the box stays unticked, also when the user ticks it.
# Usage: start_at_login.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need desktop-file-validate gdbus
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
session_start
start_drill "$port" "$tls"
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_CONFIG_HOME="$HOME/config"
entry="$XDG_CONFIG_HOME/autostart/org.tremvale.Swellguard.desktop"
name=$(basename "$program")
label='Start at login'

box_reads() { [ "$(atspi_walk check-box "$label")" = "$1" ]; }
close_program() {
  close_by_window_manager "$WIN"
  expect_exit "closing the window"
}

start_program "$program"
box_reads unchecked || fail "the box is $(atspi_walk check-box "$label") with no entry"
[ ! -e "$entry" ] || fail "an entry was written unasked"
[ "$(atspi_walk toggle "$label")" = checked ] || fail "toggling did not tick the box"
wait_for 5 test -s "$entry" || fail "ticked, and no entry at $entry"
desktop-file-validate "$entry" >"$SESSION_DIR/validate.log" 2>&1 && [ ! -s "$SESSION_DIR/validate.log" ] ||
  fail "the entry does not validate: $(cat "$SESSION_DIR/validate.log")"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
work_dir=$(sed -n 's/^Path=//p' "$entry")
read -r -a exec_words <<<"$exec_line"
[ "${exec_words[0]}" = "$(readlink -f "$program")" ] || fail "the entry starts ${exec_words[0]}"
[[ " ${exec_words[*]} " == *" --hidden "* ]] || fail "the entry's Exec lacks --hidden: $exec_line"
[ "$work_dir" = "$source" ] || fail "the entry starts it in $work_dir"
pass "ticked through AT-SPI: the entry is written, validates, and runs '$exec_line' in $work_dir"
close_program

start_program "$program"
box_reads checked || fail "a new start finds the box $(atspi_walk check-box "$label")"
pass "a new start finds the box ticked"
# The entry follows the alarm options while it is ticked.
repeat='Repeat the alarm until each warning is acknowledged'
[ "$(atspi_walk toggle "$repeat")" = checked ] || fail "toggling did not tick \"$repeat\""
wait_for 5 grep -q '^Exec=.* --repeat-alarm' "$entry" ||
  fail "with \"$repeat\" ticked the entry reads: $(grep '^Exec=' "$entry")"
desktop-file-validate "$entry" >"$SESSION_DIR/validate.log" 2>&1 && [ ! -s "$SESSION_DIR/validate.log" ] ||
  fail "the rewritten entry does not validate: $(cat "$SESSION_DIR/validate.log")"
[ "$(atspi_walk toggle "$repeat")" = unchecked ] || fail "toggling did not untick \"$repeat\""
wait_for 5 sh -c "! grep -q -- --repeat-alarm '$entry'" ||
  fail "with \"$repeat\" unticked the entry reads: $(grep '^Exec=' "$entry")"
pass "the entry is written again with --repeat-alarm while that box is ticked, and without it after"
close_program

# What the desktop runs from the entry at login.
(cd "$work_dir" && exec "${exec_words[@]}") >"$SESSION_DIR/login.log" 2>&1 &
APP=$!
SESSION_PIDS+=($APP)
wait_for 20 has_tray_icon "$name" || fail "the start from the entry shows no tray icon"
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "the start from the entry polled nothing"
sleep 1
has_no_window Swellguard || fail "the start from the entry mapped its dashboard"
pass "started from the entry as at login, the monitor runs hidden in the tray"
read -r ix iy < <(window_origin "$(tray_icon_of "$name")")
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
wait_for 5 has_window Swellguard || fail "a click on the tray icon did not show the dashboard"
WIN=$(window_named Swellguard)

[ "$(atspi_walk toggle "$label")" = unchecked ] || fail "toggling did not untick the box"
wait_for 5 sh -c "[ ! -e '$entry' ]" || fail "unticked, the entry is still there"
pass "unticked, the entry is gone"
close_program

mkdir -p "$(dirname "$entry")"
printf '[Desktop Entry]\nType=Application\nName=Swellguard (mine)\nExec=swellguard -style fusion\n' >"$entry"
cp "$entry" "$SESSION_DIR/foreign.desktop"
start_program "$program"
box_reads unchecked || fail "with the user's own entry the box is $(atspi_walk check-box "$label")"
atspi_walk toggle "$label" >/dev/null
sleep 1
box_reads unchecked || fail "ticking over the user's own entry left the box $(atspi_walk check-box "$label")"
cmp -s "$entry" "$SESSION_DIR/foreign.desktop" || fail "the user's own entry was changed"
pass "an entry of the user's own is left as it is; the box stays unticked, also when ticked"
close_program
[ -e "$entry" ] && cmp -s "$entry" "$SESSION_DIR/foreign.desktop" || fail "the user's entry did not survive the close"
summary
