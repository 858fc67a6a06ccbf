#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program started before the sound server, which comes a minute later
# (SWELLGUARD_LATE_SERVER_S, default 60): the program connects to it on its
# own, and the test alarm and a product alert are heard through it in full,
# from the recording, with the media player never loaded (no libgstreamer
# mapped) and no log line that says there is no output. The stream names the
# program to the mixer (pactl list sink-inputs).
# Until it comes, the Settings page says beside "Sound alerts: on" that no
# sound server answers; once it runs, the line says nothing more, and the
# log's last word on the alarm is that it can be heard again.
# Usage: alarm_late_server.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox gdbus
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
SESSION_PULSE=0 session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # the labels, read as assistive technology does
start_program "$program"
set_poll_seconds 5

line=$(atspi_walk labels | grep '^Sound alerts: ' || true)
case "$line" in
  "Sound alerts: on (cannot be heard: no sound server answers)") ;;
  *) fail "with no sound server the Settings page reads \"$line\"" ;;
esac
pass "with no sound server the Settings page has its line: \"$line\""

late=${SWELLGUARD_LATE_SERVER_S:-60}
sleep "$late"
start_pulse
sleep 2 # the program tries again each second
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
awk -v s="$seconds" 'BEGIN { exit !(s >= 4.9 && s <= 5.1) }' ||
  fail "with the sound server started ${late} s late the test alarm sounded for $seconds s; the log reads: $(page_text 3)"
pass "with the sound server started ${late} s late the test alarm is heard for five seconds ($seconds s of sound)"

rec="$SESSION_DIR/alert.wav"
record_sink 22 "$rec" & # the alert comes with the next poll, within 5 s
recorder=$!
sleep 2.5
drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
sleep 1
inputs=$(timeout 10 pactl list sink-inputs)
for want in 'application.name = "Swellguard"' 'application.id = "org.tremvale.Swellguard"' \
  'application.icon_name = "org.tremvale.Swellguard"' 'media.role = "event"' 'Mute: no'; do
  grep -qF "$want" <<<"$inputs" || fail "the alarm's stream has no $want: $inputs"
done
volume=$(grep -m1 -E '^[[:space:]]*Volume:' <<<"$inputs" | grep -oE '[0-9]+%' | sort -u | tr '\n' ' ')
[ "$volume" = "100% " ] || fail "the alarm's stream plays at $volume: $inputs"
pass "the alarm's stream names the program, its icon and the role \"event\", unmuted at 100%"
wait "$recorder" || true
seconds=$(sounding_seconds "$rec")
awk -v s="$seconds" 'BEGIN { exit !(s >= 9.9 && s <= 10.1) }' ||
  fail "with the sound server started late the alert alarm sounded for $seconds s; the log reads: $(page_text 3)"
pass "with the sound server started late an alert sounds the whole alarm ($seconds s of sound)"
close_alert_box

! grep -q libgstreamer "/proc/$APP/maps" || fail "the media back end is loaded although the sound server answers"
pass "no libgstreamer is mapped into the program"
logs=$(page_text 3)
! grep -qiE "media player|no audio output" <<<"$logs" ||
  fail "the log speaks of no output or the media player: $logs"
pass "no log line says there is no output, nor that the media player plays"
last=$(grep -E '^\[[^]]*\] Alarm: ' <<<"$logs" | tail -n 1)
case "$last" in
  *"Alarm: can be heard again"*) ;;
  *) fail "with the sound server running the log's last word on the alarm is \"$last\": $logs" ;;
esac
pass "the log's last word on the alarm is that it can be heard again"
line=$(atspi_walk labels | grep '^Sound alerts: ' || true)
[ "$line" = "Sound alerts: on" ] ||
  fail "with the sound server running the Settings page reads \"$line\""
pass "with the sound server running the line says nothing more"

close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
