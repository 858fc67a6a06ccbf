#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm through a real sound server: "Test Tsunami Alarm (5 sec)" plays
# about five seconds of sound, and a product alert sounds the alarm.
# Usage: alarm_audio.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
start_program "$program"
set_poll_seconds 5
xdotool key Tab Tab # from the slider to the test button
sleep 0.2

# NOTE: every playback sets up a new media pipeline, so the sound reaches the
# sink a second or so after the press, and the five seconds counted from the
# press leave three to five seconds of sound; a test that ran on would give
# the file's full ten. Two presses: a replay after the timer's stop() sounds.
xdotool key space
sleep 7
parec -d swellguard_null.monitor --file-format=wav "$SESSION_DIR/test.wav" &
recorder=$!
sleep 0.5
xdotool key space
sleep 7
kill "$recorder"; wait "$recorder" 2>/dev/null || true
seconds=$(sounding_seconds "$SESSION_DIR/test.wav")
awk -v s="$seconds" 'BEGIN { exit !(s >= 2.5 && s <= 5.6) }' ||
  fail "test alarm sounded for $seconds s; the log reads: $(page_text 3)"
pass "the test alarm sounds and stops within five seconds of the press ($seconds s of sound), a replay too"

drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
record_sink 4 "$SESSION_DIR/alert.wav"
peak=$(peak_of "$SESSION_DIR/alert.wav")
awk -v p="$peak" 'BEGIN { exit !(p > 0.2) }' || fail "the alert is silent (peak $peak)"
pass "a product alert sounds the alarm (peak $peak)"
close_alert_box

xdotool windowactivate --sync "$WIN" key alt+F4 # the window manager's close
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
