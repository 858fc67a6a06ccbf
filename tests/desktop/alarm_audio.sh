#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm through a real sound server: "Test Tsunami Alarm (5 sec)" plays
# about five seconds of sound, and a product alert sounds the alarm.
# Usage: alarm_audio.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 drill=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start

spawn drill "$drill" --port "$port" --cert "$tls/server.pem" --key "$tls/server.key" --advance signal
drill_pid=$LAST_PID
wait_for 10 grep -q "drill server on" "$SESSION_DIR/drill.log" || fail "drill server did not start"
cd "$source"
"$program" >"$SESSION_DIR/program.log" 2>&1 &
app=$!
SESSION_PIDS+=($app)
wait_for 20 has_window Swellguard || fail "window did not appear"
win=$(window_named Swellguard)
read -r wx wy < <(window_origin "$win")

# Settings page: the slider to 5 s, then focus on the test button.
xdotool windowactivate --sync "$win"
xdotool mousemove $((wx + 60)) $((wy + 15)) click 1
sleep 0.2
xdotool key Home Down Down Down Down
sleep 0.3
xdotool key Tab Home
sleep 0.2
xdotool key Tab Tab
sleep 0.2
# NOTE: the first playback after start reaches the sink about a second late
# (the media pipeline is set up then), which eats into the first test's five
# seconds; the second press shows the length of a test.
xdotool key space
sleep 7
parec -d swellguard_null.monitor --file-format=wav "$SESSION_DIR/test.wav" &
recorder=$!
sleep 0.5
xdotool key space
sleep 7
kill "$recorder"; wait "$recorder" 2>/dev/null || true
seconds=$(sounding_seconds "$SESSION_DIR/test.wav")
awk -v s="$seconds" 'BEGIN { exit !(s >= 4.0 && s <= 5.6) }' || fail "test alarm sounded for $seconds s"
pass "the test alarm sounds for about five seconds ($seconds s) and stops"

for step in 1 2; do # step 2: PTWC revises its product
  kill -USR1 "$drill_pid"
  wait_for 5 grep -q "advanced to step $step" "$SESSION_DIR/drill.log" || fail "drill did not advance"
done
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
record_sink 2 "$SESSION_DIR/alert.wav"
peak=$(peak_of "$SESSION_DIR/alert.wav")
awk -v p="$peak" 'BEGIN { exit !(p > 0.2) }' || fail "the alert is silent (peak $peak)"
pass "a product alert sounds the alarm (peak $peak)"
xdotool windowactivate --sync "$(window_named 'TSUNAMI PRODUCT UPDATE')" key Return
wait_for 5 has_no_window 'TSUNAMI PRODUCT UPDATE' || fail "box did not close"

xdotool windowactivate --sync "$win" key alt+F4 # the window manager's close
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app" 2>/dev/null && fail "closing the window did not end the program"
wait "$app" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "closing the window ended the program with status $status"
pass "closing the window ends the program with status 0"
summary
