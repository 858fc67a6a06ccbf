#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# KWin on Wayland: a second start, with no token (from a terminal that gives
# none), while another program's window over the dashboard has the focus,
# five times: each ends with status 0 and leaves the dashboard focused or, where
# KWin refuses it the focus, demanding attention (marked in the task bar),
# as KWin itself reports it.
# Usage: kwin_second_start.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/kwin_session.sh"
need zenity
kwin_start
start_drill "$port" "$tls"
cd "$source"
start_program_on wayland "$program"

OTHER='Another window'
GDK_BACKEND=wayland zenity --info --title "$OTHER" --text 'A window in front of the dashboard' \
  --width 1600 --height 900 >"$SESSION_DIR/zenity.log" 2>&1 &
SESSION_PIDS+=($!)
wait_for 15 window_shown "$OTHER" || fail "the other window did not appear: $(kwin_windows | tr '\n' ' ')"

# attention_state: "ACTIVE|DEMANDS_ATTENTION" of the dashboard, as KWin has
# them; noticed: either true.
attention_state() {
  kwin_script 'workspace.clientList().forEach(function (c) {
    if (c.caption == "Swellguard") out(c.active + "|" + c.demandsAttention);
  });' | head -1
}
noticed() { [ "$(attention_state)" != "false|false" ] && [ -n "$(attention_state)" ]; }
# behind: the other window active, the dashboard neither active nor
# demanding attention (activating it clears that).
behind() {
  kwin_script 'workspace.clientList().forEach(function (c) {
    if (c.caption == "Swellguard") workspace.activeClient = c;
  });' >/dev/null
  sleep 0.2
  kwin_script "workspace.clientList().forEach(function (c) {
    if (c.caption == \"$OTHER\") workspace.activeClient = c;
  });" >/dev/null
  sleep 0.2
  [ "$(window_state "$OTHER" | cut -d'|' -f2)" = true ] && [ "$(attention_state)" = "false|false" ]
}

outcomes=
for round in 1 2 3 4 5; do
  wait_for 10 behind || fail "the other window could not be put in front: $(attention_state)"
  env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID QT_QPA_PLATFORM=wayland "$program" \
    >"$SESSION_DIR/second.log" 2>&1 &
  second=$!
  SESSION_PIDS+=($second)
  expect_start_ends "$second" "the second start"
  wait_for 5 noticed || fail "round $round: the dashboard is neither active nor demanding attention"
  outcomes+=" active|attention=$(attention_state)"
done
[ "$(kwin_windows | grep -c '^Swellguard|')" = 1 ] || fail "more than one dashboard"
pass "behind another focused window, a second start with no token 5 of 5 times brings the dashboard forward or makes it ask for attention:$outcomes"

kwin_script 'workspace.clientList().forEach(function (c) {
  if (c.caption == "Swellguard") c.closeWindow();
});' >/dev/null
expect_exit "closing the dashboard"
pass "closing the dashboard ends the program with status 0"
summary
