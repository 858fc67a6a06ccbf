#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether the alarm can be heard, as a user and a screen reader learn it, on
# a real sound server whose null sink is recorded (its monitor carries the
# sink's mute and volume). The sink muted, then at 0 %, then fine again: each
# time the health strip's line and the Settings line (read over AT-SPI) and
# the tray icon's tool tip say why within a second, and nothing when fine;
# the log says each change once. With --override-mute the test alarm is
# heard on a muted output, which is muted again afterwards (also when the
# window is closed while the test sounds). With
# --repeat-alarm an alert's box left open for 30 s is heard for at least 25
# s of them, and the sound ends within 0.5 s of Return.
# Usage: alarm_audibility.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox gdbus
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # read as assistive technology reads it

sink=swellguard_null
name=$(basename "$program")
output=$(pactl list sinks | awk -v s="$sink" '$1 == "Name:" { n = ($2 == s) } n && /Description:/ { sub(/^[^:]*: /, ""); print; exit }')
[ -n "$output" ] || fail "no description for the null sink"

# What the strip's alarm line (none when fine) and the Settings line read.
strip_line() { atspi_walk labels | grep '^Alarm: ' || true; }
settings_line() { atspi_walk labels | grep '^Sound alerts: ' || true; }
# The tray icon's tool tip, shown anew by moving the pointer off the icon and
# onto it, as a user does.
tool_tip() {
  local ix iy
  read -r ix iy < <(window_origin "$(tray_icon_of "$name")")
  xdotool mousemove $((WX + 500)) $((WY + 400))
  sleep 0.3
  xdotool mousemove $((ix + 8)) $((iy + 8))
  sleep 0.2
  xdotool mousemove $((ix + 10)) $((iy + 10))
  atspi_walk tool-tips | grep '^Swellguard' || true
}
# expect_said CHANGED_NS STRIP SETTINGS TIP WHAT: says so soon after the
# change at CHANGED_NS: the strip and Settings lines within a second, each
# read over AT-SPI (a walk of the whole window, whose own time counts here
# too), then the tool tip.
expect_said() {
  local started=$1 strip=$2 settings=$3 tip=$4 what=$5 labels began read
  while :; do
    began=$(now_ns)
    labels=$(atspi_walk labels)
    read=$(now_ns)
    [ "$(grep '^Alarm: ' <<<"$labels" || true)" = "$strip" ] &&
      [ "$(grep '^Sound alerts: ' <<<"$labels" || true)" = "$settings" ] && break
    [ "$began" -lt $((started + 1000000000)) ] ||
      fail "$what: a read begun 1 s after the change finds the strip \"$(strip_line)\", Settings \"$(settings_line)\""
  done
  local tip_read=
  for _ in 1 2 3; do
    tip_read=$(tool_tip)
    [ "$tip_read" = "$tip" ] && break
  done
  [ "$tip_read" = "$tip" ] || fail "$what: the tray icon's tool tip reads \"$tip_read\""
  pass "$what: the strip and Settings read so by a read begun $(( (began - started) / 1000000 )) ms after the change (it took $(( (read - began) / 1000000 )) ms), and the tool tip too"
}

start_program "$program"
muted="Alarm: cannot be heard: the output \"$output\" is muted; unmute it"
silent="Alarm: cannot be heard: the output \"$output\" is at 0 % volume; turn it up"
expect_said "$(now_ns)" "" "Sound alerts: on" "Swellguard" "a loud output at start"

changed=$(now_ns); pactl set-sink-mute "$sink" 1
expect_said "$changed" "$muted" "Sound alerts: on (cannot be heard: the output \"$output\" is muted)" \
  "Swellguard\\n$muted" "the output muted"
pactl set-sink-volume "$sink" 0% # muted still, and said so
changed=$(now_ns); pactl set-sink-mute "$sink" 0
expect_said "$changed" "$silent" "Sound alerts: on (cannot be heard: the output \"$output\" is at 0 % volume)" \
  "Swellguard\\n$silent" "the output at 0 %"
changed=$(now_ns); pactl set-sink-volume "$sink" 100%
expect_said "$changed" "" "Sound alerts: on" "Swellguard" "the output loud again"
none="Alarm: cannot be heard: no sound server answers; start the desktop's sound service"
changed=$(now_ns); stop_pulse
expect_said "$changed" "$none" "Sound alerts: on (cannot be heard: no sound server answers)" \
  "Swellguard\\n$none" "the sound server killed"
# A server with no sound card has only its stand-in sink (auto_null).
stop_pulse
spawn pulseaudio-card-less pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  --load=module-always-sink --load=module-native-protocol-unix
PULSE_PID=$LAST_PID
changed=$(now_ns)
dummy="Alarm: cannot be heard: no sound card, only a dummy output; connect speakers or headphones"
expect_said "$changed" "$dummy" "Sound alerts: on (cannot be heard: no sound card, only a dummy output)" \
  "Swellguard\\n$dummy" "a sound server without a card"
stop_pulse
start_pulse; changed=$(now_ns)
expect_said "$changed" "" "Sound alerts: on" "Swellguard" "the sound server started again"

logs=$(page_text 3)
said=$(grep -o 'Alarm: .*' <<<"$logs" || true)
again="Alarm: can be heard again on the output \"$output\""
expected=$(printf '%s\n' "$muted" "$silent" "$again" "$none" "$dummy" "$none" "$again")
[ "$said" = "$expected" ] || fail "the log's alarm lines read: $said"
pass "the log says each change once, and when it is fine again"
close_by_window_manager "$WIN"
expect_exit "closing the window"

# heard_seconds FILE [UNTIL]: seconds of a recording (up to UNTIL seconds in)
# with sound (10 ms windows above 2 % of full scale). last_sound FILE UNTIL:
# where the last such window before UNTIL ends.
windows() {
  sox "$1" -c 1 -t dat - 2>/dev/null | awk -v window="$(($(soxi -r "$1") / 100))" '
    /^;/ { next }
    { v = $2 < 0 ? -$2 : $2; if (v > peak) peak = v; if (!n) start = $1 }
    ++n == window { printf "%.2f %d\n", start, (peak >= 0.02); n = 0; peak = 0 }'
}
heard_seconds() { windows "$1" | awk -v u="${2:-1e9}" '$1 < u && $2 { n++ } END { printf "%.2f\n", n / 100 }'; }
last_sound() { windows "$1" | awk -v u="$2" '$1 < u && $2 { last = $1 + 0.01 } END { printf "%.2f\n", last }'; }

start_program "$program" --override-mute --repeat-alarm
set_poll_seconds 5
xdotool key Tab Tab # from the slider to the test button
sleep 0.2
pactl set-sink-mute "$sink" 1
rec="$SESSION_DIR/override.wav"
record_sink 10 "$rec" &
recorder=$!
sleep 2.5 # the recorder delivers only after a second or two
xdotool key space
wait "$recorder" || true
seconds=$(heard_seconds "$rec")
awk -v s="$seconds" 'BEGIN { exit !(s >= 4.5) }' ||
  fail "with --override-mute the test on a muted output sounded for $seconds s; the log reads: $(page_text 3)"
pass "with --override-mute the test is heard on a muted output ($seconds s of sound)"
wait_for 5 sh -c "pactl get-sink-mute $sink | grep -q 'Mute: yes'" ||
  fail "the output is not muted again after the test: $(pactl get-sink-mute $sink)"
logs=$(page_text 3)
grep -q "Alarm: the output \"$output\" was muted: unmuted while the alarm sounds" <<<"$logs" &&
  grep -q "Alarm: the output \"$output\" muted again, as it was" <<<"$logs" ||
  fail "the log does not say the output was unmuted and muted again: $logs"
pass "the output is muted again after the test, and the log says both"
pactl set-sink-mute "$sink" 0

# An alert's box left open 30 s, then Return; a click 1.5 s after Return ties
# the recording to the wall clock.
click_open
rec="$SESSION_DIR/repeat.wav"
record_sink 46 "$rec" & # the alert comes with the next poll, within 5 s
recorder=$!
sleep 2.5
drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
box_ns=$(now_ns)
sleep 30
return_ns=$(now_ns) # Return is pressed from here on
close_alert_box
sleep 1.5
click_now
wait "$recorder" || true
click_close
click=$(sound_starts "$rec" | tail -n1)
[ -n "$click" ] || fail "no click in the recording"
at_return=$(awk -v c="$click" -v r="$return_ns" -v k="$CLICK_NS" 'BEGIN { printf "%.2f\n", c - (k - r) / 1e9 }')
at_box=$(awk -v c="$click" -v b="$box_ns" -v k="$CLICK_NS" 'BEGIN { printf "%.2f\n", c - (k - b) / 1e9 }')
heard=$(windows "$rec" | awk -v from="$at_box" -v u="$at_return" '$1 >= from && $1 < u && $2 { n++ } END { printf "%.2f\n", n / 100 }')
open_for=$(awk -v a="$at_box" -v b="$at_return" 'BEGIN { printf "%.2f\n", b - a }')
awk -v s="$heard" 'BEGIN { exit !(s >= 25) }' ||
  fail "with --repeat-alarm the alarm sounded $heard s of the $open_for s the box was open"
pass "with --repeat-alarm the alarm sounds $heard s of the $open_for s the box is open"
ended=$(last_sound "$rec" "$(awk -v c="$click" 'BEGIN { print c - 0.05 }')")
late=$(awk -v e="$ended" -v r="$at_return" 'BEGIN { printf "%.2f\n", e - r }')
awk -v l="$late" 'BEGIN { exit !(l <= 0.5) }' ||
  fail "with --repeat-alarm the alarm sounded on $late s after Return"
pass "with --repeat-alarm the alarm is silent $late s after Return"

# Closed while the test sounds on an output it unmuted: muted again.
pactl set-sink-mute "$sink" 1
select_row 4
xdotool key Tab Tab Tab # from the sidebar past the slider and the sound switch to the test button
sleep 0.2
xdotool key space
wait_for 3 sh -c "pactl get-sink-mute $sink | grep -q 'Mute: no'" || fail "the test did not unmute the output"
close_by_window_manager "$WIN"
expect_exit "closing the window"
[ "$(pactl get-sink-mute "$sink")" = "Mute: yes" ] ||
  fail "closed while the test sounded, the program left the output unmuted"
pass "closed while the test sounds on an output it unmuted, the program mutes it again"
summary
