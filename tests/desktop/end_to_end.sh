#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole program as a user meets it: a real X server with a window manager
# and tray host, real audio on a PulseAudio null sink, real HTTPS from the
# drill server. Checks the centred window and both bulletins, the alarm and
# box for a revision and for a new product, the Logs page read back through
# the clipboard, minimise, restore from the tray, and Exit with status 0.
# Usage: end_to_end.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT [SCREENSHOT]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 screenshot=${6:-}
. "$(dirname "$0")/session.sh"
need parec sox
session_start
name=$(basename "$program")

start_drill "$port" "$tls"
cd "$source"
start_program "$program"
win=$WIN wx=$WX wy=$WY
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "first cycle not fetched"

# Centred on the screen: the frame's centre on the screen's centre.
frame=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
read -r fl fr ft fb <<<"$frame"
cx=$(( wx - fl + (1000 + fl + fr) / 2 )) cy=$(( wy - ft + (950 + ft + fb) / 2 ))
[ $((cx - 960)) -le 25 ] && [ $((960 - cx)) -le 25 ] && [ $((cy - 540)) -le 25 ] && [ $((540 - cy)) -le 25 ] ||
  fail "window centre at $cx,$cy, screen centre 960,540"
pass "window appears centred (frame centre $cx,$cy)"

[ -z "$screenshot" ] || { sleep 0.5; import -window "$win" "$screenshot"; }
live=$(page_text 0)
grep -q "^PTWC Feed:$" <<<"$live" && grep -q "^TITLE: Tsunami Information Statement Number 1$" <<<"$live" &&
  grep -q "^NTWC Feed:$" <<<"$live" && grep -q "^REGION: Alaska$" <<<"$live" ||
  fail "Live Feed page does not show both bulletins: $live"
pass "Live Feed shows both rendered bulletins"

# Every 8 s: time enough to hear each alarm and close its box before the
# next cycle, so the log's order is known exactly.
set_poll_seconds 8

# alert_seen WHAT: the box appears, sound reaches the sink, Return closes it.
alert_seen() {
  wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no box for the $1"
  record_sink 3 "$SESSION_DIR/$1.wav"
  local peak
  peak=$(peak_of "$SESSION_DIR/$1.wav")
  awk -v p="$peak" 'BEGIN { exit !(p > 0.2) }' || fail "the $1 alarm is silent (peak $peak)"
  close_alert_box
  pass "the $1 raised the box and sounded the alarm (peak $peak); Return closed it"
}
alert_seen revision
alert_seen new-product
wait_for 30 grep -q "served NTWC step 5" "$SESSION_DIR/drill.log" || fail "drill did not reach its end"

stamp='^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] '
# The last result served is on the page once the log holds 14 lines.
for _ in $(seq 10); do
  logs=$(page_text 3)
  [ "$(grep -c . <<<"$logs")" -lt 14 ] || break
  sleep 0.5
done
if grep -Evq "$stamp" <<<"$logs"; then fail "log line without a proper time stamp: $logs"; fi
got=$(sed -E "s/$stamp//" <<<"$logs" | head -n 14)
want="PTWC -> initial urn:drill:ptwc:A
NTWC -> initial urn:drill:ntwc:N1
PTWC -> no change
NTWC -> no change
PTWC -> REVISION 2026-01-01T00:00:00Z -> 2026-01-01T00:30:00Z
NTWC -> no change
PRODUCT: [PTWC] Tsunami Threat Message Number 2
PTWC -> no change
NTWC -> NEW PRODUCT urn:drill:ntwc:N1 -> urn:drill:ntwc:N2
PRODUCT: [NTWC] Tsunami Warning Number 1
PTWC -> error: The requested URL returned error: 500
NTWC -> error: no element found (line 1, column 17)
PTWC -> no change
NTWC -> no change"
[ "$got" = "$want" ] || fail "$(printf 'Logs page reads:\n%s\nexpected:\n%s' "$got" "$want")"
pass "the Logs page holds every event in order with its time stamp"

xdotool windowminimize "$win"
wait_for 5 sh -c "xwininfo -id $win | grep -q IsUnMapped" || fail "minimising did not hide the window"
pass "minimising hides the window"
icon=$(tray_icon_of "$name")
[ -n "$icon" ] || fail "no tray icon"
read -r ix iy < <(window_origin "$icon")
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
wait_for 5 sh -c "xwininfo -id $win | grep -q IsViewable" || fail "tray click did not bring the window back"
pass "a click on the tray icon brings it back"

open_tray_menu "$ix" "$iy"
xdotool key Up Return
expect_exit "Exit from the tray menu"
pgrep -f "^$program" >/dev/null && fail "a process was left behind"
pass "Exit from the tray menu ends the program with status 0, nothing left running"
summary
