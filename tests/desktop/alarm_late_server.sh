#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program started before the sound server: the Settings page says beside
# "Sound alerts: on" that no sound server answers, until one does. Once the
# server runs, the test alarm and a product alert are heard all the same
# (Qt lists no audio output for the life of the process, so through the
# media player), and the log says once why.
# Usage: alarm_late_server.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox gdbus
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
SESSION_PULSE=0 session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # the labels, read as assistive technology does
start_program "$program"
set_poll_seconds 5

line=$(atspi_walk labels | grep '^Sound alerts: ' || true)
[ -n "$line" ] || fail "no \"Sound alerts\" line on the Settings page"
case "$line" in
  "Sound alerts: on (cannot be heard: no sound server answers)") ;;
  *) fail "with no sound server the Settings page reads \"$line\"" ;;
esac
pass "with no sound server the Settings page says so: \"$line\""

start_pulse
sleep 1
select_row 4
xdotool key Tab Tab Tab # from the sidebar past the slider and the sound switch to the test button
sleep 0.2
rec="$SESSION_DIR/test.wav"
record_sink 9 "$rec" &
recorder=$!
sleep 2.5 # the recorder delivers only after a second or two
xdotool key space
wait "$recorder" || true
seconds=$(sounding_seconds "$rec")
# NOTE: the media player takes a moment to start (up to a second or more
# in a sanitizer build), and the test's timer stops it five seconds after
# the press whatever it has played.
awk -v s="$seconds" 'BEGIN { exit !(s >= 3.0 && s <= 5.2) }' ||
  fail "with the sound server started late the test alarm sounded for $seconds s; the log reads: $(page_text 3)"
pass "with the sound server started late the test alarm is heard ($seconds s of sound)"

rec="$SESSION_DIR/alert.wav"
record_sink 22 "$rec" & # the alert comes with the next poll, within 5 s
recorder=$!
sleep 2.5
drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
wait "$recorder" || true
seconds=$(sounding_seconds "$rec")
awk -v s="$seconds" 'BEGIN { exit !(s >= 9.5 && s <= 10.4) }' ||
  fail "with the sound server started late the alert alarm sounded for $seconds s; the log reads: $(page_text 3)"
pass "with the sound server started late an alert sounds the whole alarm ($seconds s of sound)"
close_alert_box

logs=$(page_text 3)
why=$(grep -c "Alarms play through the media player: no audio output is listed" <<<"$logs" || true)
[ "$why" = 1 ] || fail "the log says $why times why alarms go through the media player: $logs"
pass "the log says once why alarms go through the media player"
line=$(atspi_walk labels | grep '^Sound alerts: ' || true)
[ "$line" = "Sound alerts: on" ] ||
  fail "with the sound server running the Settings page reads \"$line\""
pass "with the sound server running the line says nothing more"

xdotool windowactivate --sync "$WIN" key alt+F4
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
