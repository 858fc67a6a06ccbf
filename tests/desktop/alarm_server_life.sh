#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm against the sound server's life and a user's mixer, heard from
# the null sink:
# - the test pressed, and a product alert a moment later (with the next
#   poll, within five seconds): the alert's alarm sounds its whole ten
#   seconds, not cut by the test's stop;
# - the server killed (SIGKILL) in the middle of an alarm and started again
#   three seconds later: the next test and the next alert are heard in full,
#   through the server (no libgstreamer mapped), and no log line says there
#   is no output;
# - the program's stream muted in the mixer (which the server remembers for
#   the program), the program started again: its next test is heard.
# Usage: alarm_server_life.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox pactl
session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
start_program "$program"
set_poll_seconds 5
xdotool key Tab Tab # from the slider to the test button
sleep 0.2

within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
no_media_back_end() {
  ! grep -q libgstreamer "/proc/$APP/maps" || fail "libgstreamer is mapped $1"
}
# sound_span FILE: the first and the last moment of sound in a recording
# (seconds into it, 5 ms windows above 2 % of full scale).
sound_span() {
  sox "$1" -c 1 -t dat - 2>/dev/null | awk -v window="$(($(soxi -r "$1") / 200))" '
    /^;/ { next }
    { v = $2 < 0 ? -$2 : $2; if (v > peak) peak = v; if (!start) start = $1 }
    ++n == window {
      if (peak >= 0.02) { if (first == "") first = start; last = $1 }
      n = 0; peak = 0; start = 0
    }
    END { printf "%s %s\n", first, last }'
}
# record_for SECONDS NAME: starts recording the sink into NAME.wav for
# SECONDS; REC is the file, RECORDER the recorder. Returns once it delivers.
record_for() {
  REC="$SESSION_DIR/$2.wav"
  record_sink "$1" "$REC" &
  RECORDER=$!
  sleep 2.5 # the recorder delivers only after a second or two
}

# 1. A test, then an alert while it sounds.
record_for 24 test-then-alert
xdotool key space
pressed_ns=$(now_ns)
drill_advance_to 2 # PTWC revises its product: an alert with the next poll
for _ in $(seq 1000); do has_window 'TSUNAMI PRODUCT UPDATE' && break; sleep 0.01; done
boxed_ns=$(now_ns)
has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
wait "$RECORDER" || true
read -r first last < <(sound_span "$REC")
# The recording's time 0 is about 2.5 s before the press; the sound's start
# is the test's (heard within a few ms of the press).
box_after_press=$(awk -v b="$boxed_ns" -v p="$pressed_ns" 'BEGIN { printf "%.2f", (b - p) / 1e9 }')
end_after_box=$(awk -v f="$first" -v l="$last" -v b="$boxed_ns" -v p="$pressed_ns" \
  'BEGIN { printf "%.2f", (l - f) - (b - p) / 1e9 }')
within "$box_after_press" 0.5 5.5 || fail "the alert came $box_after_press s after the press"
within "$end_after_box" 9.7 10.3 ||
  fail "an alert $box_after_press s after a test press sounded on for $end_after_box s after its box; the log reads: $(page_text 3)"
pass "an alert $box_after_press s after a test press is heard in full ($end_after_box s of sound after its box)"
close_alert_box
no_media_back_end "with the sound server running"
pass "no libgstreamer is mapped with the sound server running"

# 2. The server killed in the middle of a test's sound, back 3 s later.
xdotool windowactivate --sync "$WIN"
select_row 4
xdotool key Tab Tab Tab
sleep 0.2
xdotool key space
sleep 1.5
stop_pulse
sleep 3
start_pulse
sleep 1.5 # tried again each second
record_for 10 test-after-kill
xdotool key space
wait "$RECORDER" || true
seconds=$(sounding_seconds "$REC")
within "$seconds" 4.9 5.1 ||
  fail "after the server was killed mid-alarm the next test sounded for $seconds s; the log reads: $(page_text 3)"
pass "after the server was killed mid-alarm and started again 3 s later the next test sounds $seconds s"
record_for 22 alert-after-kill
drill_advance_to 3 # NTWC issues a new product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box after the restart"
wait "$RECORDER" || true
seconds=$(sounding_seconds "$REC")
within "$seconds" 9.9 10.1 || fail "after the server was killed mid-alarm an alert sounded for $seconds s"
pass "after the server was killed mid-alarm an alert sounds the whole alarm ($seconds s)"
close_alert_box
no_media_back_end "after the sound server was killed and started again"
pass "no libgstreamer is mapped after the sound server's restart"
logs=$(page_text 3)
# NOTE: while the server was down the audibility lines ("Alarm: cannot be
# heard: no sound server answers") said so, truly; they are read apart.
! grep -vE '^\[[^]]*\] Alarm: (cannot be heard|can be heard again)' <<<"$logs" |
  grep -qiE "media player|no audio output|no sound server|Audio error" ||
  fail "the log speaks of no output or the media player: $logs"
pass "no log line says there is no output, nor that the media player plays"
last=$(grep -E '^\[[^]]*\] Alarm: ' <<<"$logs" | tail -n 1)
case "$last" in
  *"Alarm: can be heard again"*) ;;
  *) fail "with the sound server back the log's last word on the alarm is \"$last\": $logs" ;;
esac
pass "the log's last word on the alarm is that it can be heard again"

# 3. The program's stream muted in the mixer, the program started again.
xdotool windowactivate --sync "$WIN"
select_row 4
xdotool key Tab Tab Tab
sleep 0.2
xdotool key space
sleep 0.5
input=$(timeout 10 pactl list short sink-inputs | awk 'NR == 1 {print $1}')
[ -n "$input" ] || fail "no stream of the program's in the mixer"
timeout 10 pactl set-sink-input-mute "$input" 1
timeout 10 pactl set-sink-input-volume "$input" 0
sleep 5
close_by_window_manager "$WIN"
expect_exit "closing the window"
start_program "$program"
set_poll_seconds 5
xdotool key Tab Tab
sleep 0.2
record_for 10 test-after-mute
xdotool key space
wait "$RECORDER" || true
seconds=$(sounding_seconds "$REC")
within "$seconds" 4.9 5.1 ||
  fail "with its stream muted at 0 % in the mixer before a restart the test sounded for $seconds s"
pass "with its stream muted at 0 % in the mixer before a restart the program's next test sounds $seconds s"

close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
