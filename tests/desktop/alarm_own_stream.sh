#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program's own alarm stream muted in the mixer while the test sounds, as
# a user does in the desktop's sound settings (pactl set-sink-input-mute), on
# a real sound server whose null sink is recorded: the sound stops, the health
# strip and the Settings line (read over AT-SPI) say within a second that the
# alarm cannot be heard, and nothing once the stream has ended (the next
# alarm is a new stream, unmuted). With --override-mute the stream is unmuted
# again at once and the test is heard for its five seconds; the log says so.
# Usage: alarm_own_stream.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec pactl sox gdbus
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "skipped: at-spi2-core is not installed"; exit 77; }
session_start
start_drill "$port" "$tls" --advance signal # no alert comes
cd "$source"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 # read as assistive technology reads it

sink=swellguard_null
output=$(pactl list sinks | awk -v s="$sink" '$1 == "Name:" { n = ($2 == s) } n && /Description:/ { sub(/^[^:]*: /, ""); print; exit }')
[ -n "$output" ] || fail "no description for the null sink"
muted="Alarm: cannot be heard: Swellguard's alarm stream is muted in the sound settings; unmute it there"

# expect_lines CHANGED_NS STRIP SETTINGS WHAT: the strip's alarm line (empty
# for none) and the Settings line read so in an AT-SPI walk begun within a
# second of the change at CHANGED_NS.
expect_lines() {
  local started=$1 strip=$2 settings=$3 what=$4 labels began
  while :; do
    began=$(now_ns)
    labels=$(atspi_walk labels)
    [ "$(grep '^Alarm: ' <<<"$labels" || true)" = "$strip" ] &&
      [ "$(grep '^Sound alerts: ' <<<"$labels" || true)" = "$settings" ] && break
    [ "$began" -lt $((started + 1000000000)) ] ||
      fail "$what: a read begun 1 s after the change finds: $(grep -E '^(Alarm|Sound alerts): ' <<<"$labels")"
  done
  pass "$what: the strip and Settings read so by a read begun $(( (began - started) / 1000000 )) ms after the change"
}
# heard_seconds FILE: seconds of a recording with sound (10 ms windows above
# 2 % of full scale); spans FILE: where the sound is, as FROM-TO seconds.
windows() {
  sox "$1" -c 1 -t dat - 2>/dev/null | awk -v window="$(($(soxi -r "$1") / 100))" '
    /^;/ { next }
    { v = $2 < 0 ? -$2 : $2; if (v > peak) peak = v; if (!n) start = $1 }
    ++n == window { printf "%.2f %d\n", start, (peak >= 0.02); n = 0; peak = 0 }'
}
heard_seconds() { windows "$1" | awk '$2 { n++ } END { printf "%.2f\n", n / 100 }'; }
spans() {
  windows "$1" | awk '$2 && !on { from = $1; on = 1 } !$2 && on { printf "%s-%s ", from, $1; on = 0 }
    END { if (on) printf "%s-end", from; print "" }'
}
# own_stream: the index of the program's stream in the mixer (the only
# client that plays here), once there is one.
own_stream() { timeout 5 pactl list short sink-inputs | awk 'NR == 1 { print $1 }'; }
# press_test: the test button, from the Settings page's slider.
press_test() {
  set_poll_seconds 5
  xdotool key Tab Tab
  sleep 0.2
  xdotool key space
}

# 1. Muted in the mixer a second into the test: silent from there, and said.
start_program "$program"
expect_lines "$(now_ns)" "" "Sound alerts: on" "a loud output at start"
rec="$SESSION_DIR/muted.wav"
record_sink 12 "$rec" &
recorder=$!
sleep 2.5 # the recorder delivers only after a second or two
press_test
wait_for 5 sh -c '[ -n "$(timeout 5 pactl list short sink-inputs)" ]' || fail "no stream of the program's in the mixer"
sleep 1
changed=$(now_ns)
timeout 10 pactl set-sink-input-mute "$(own_stream)" 1
expect_lines "$changed" "$muted" \
  "Sound alerts: on (cannot be heard: Swellguard's alarm stream is muted in the sound settings)" \
  "the program's stream muted in the mixer"
wait "$recorder" || true
seconds=$(heard_seconds "$rec")
awk -v s="$seconds" 'BEGIN { exit !(s >= 0.5 && s <= 2.5) }' ||
  fail "with its stream muted a second into the test the recording has $seconds s of sound ($(spans "$rec"))"
pass "the recording falls silent as the stream is muted ($seconds s of sound in all)"
# The test's stream has ended by now: the next alarm starts unmuted.
wait_for 10 sh -c '[ -z "$(timeout 5 pactl list short sink-inputs)" ]' || fail "the test's stream did not end"
expect_lines "$(now_ns)" "" "Sound alerts: on" "the muted stream ended"
logs=$(page_text 3)
said=$(grep -o 'Alarm: .*' <<<"$logs" || true)
expected=$(printf '%s\n' "$muted" "Alarm: can be heard again on the output \"$output\"")
[ "$said" = "$expected" ] || fail "the log's alarm lines read: $said"
pass "the log says it once, and when it can be heard again"
close_by_window_manager "$WIN"
expect_exit "closing the window"

# 2. With --override-mute the stream muted in the mixer is unmuted for the alarm.
start_program "$program" --override-mute
rec="$SESSION_DIR/override.wav"
record_sink 12 "$rec" &
recorder=$!
sleep 2.5
press_test
wait_for 5 sh -c '[ -n "$(timeout 5 pactl list short sink-inputs)" ]' || fail "no stream of the program's in the mixer"
sleep 1
stream=$(own_stream)
timeout 10 pactl set-sink-input-mute "$stream" 1
wait_for 3 sh -c "timeout 5 pactl list sink-inputs | grep -q 'Mute: no'" ||
  fail "with --override-mute the program's stream stays muted"
wait "$recorder" || true
seconds=$(heard_seconds "$rec")
awk -v s="$seconds" 'BEGIN { exit !(s >= 4.5) }' ||
  fail "with --override-mute the test whose stream was muted sounded for $seconds s ($(spans "$rec")); the log reads: $(page_text 3)"
pass "with --override-mute the stream muted in the mixer is unmuted: the test sounds $seconds s"
logs=$(page_text 3)
grep -q "Alarm: Swellguard's alarm stream was muted in the sound settings: unmuted while the alarm sounds" <<<"$logs" ||
  fail "the log does not say the stream was unmuted: $logs"
pass "the log says the stream was unmuted for the alarm"
close_by_window_manager "$WIN"
expect_exit "closing the window"
summary
