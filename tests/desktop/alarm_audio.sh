#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm through a real sound server, recorded from the null sink:
# "Test Tsunami Alarm (5 sec)" sounds for five seconds, a second press sounds
# again, three presses within a second sound on without a break, and a
# product alert sounds the whole alarm file (10 s) when nothing
# interrupts it. No playback is silent, and the program does not report a
# missing output device where there is one.
# Usage: alarm_audio.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox
session_start
start_drill "$port" "$tls" --advance signal
cd "$source"
start_program "$program"
set_poll_seconds 5
xdotool key Tab Tab # from the slider to the test button
sleep 0.2

# record_start NAME: records the sink into NAME.wav from now on, once the
# recorder really delivers (parec gives nothing for its first seconds, then
# what it held back): two seconds of recording (44.1 kHz stereo) in the file.
record_start() {
  REC_FILE="$SESSION_DIR/$1.wav"
  parec -d swellguard_null.monitor --latency-msec=20 --file-format=wav "$REC_FILE" &
  REC_PID=$!
  local size
  size=$(stat -c %s "$REC_FILE" 2>/dev/null || echo 0)
  wait_for 10 sh -c "[ \$(stat -c %s '$REC_FILE' 2>/dev/null || echo 0) -gt $((size + 2 * 176400)) ]" ||
    fail "the recorder delivers nothing"
}
record_stop() { kill "$REC_PID"; wait "$REC_PID" 2>/dev/null || true; }
# longest_gap FILE: the longest silence (10 ms windows below 2 % of full
# scale) between the first and the last sound of a recording, in seconds.
longest_gap() {
  sox "$1" -c 1 -t dat - 2>/dev/null | awk -v window="$(($(soxi -r "$1") / 100))" '
    /^;/ { next }
    { v = $2 < 0 ? -$2 : $2; if (v > peak) peak = v }
    ++n == window {
      if (peak >= 0.02) { if (heard && quiet > longest) longest = quiet; heard = 1; quiet = 0 }
      else if (heard) quiet++
      n = 0; peak = 0
    }
    END { printf "%.2f\n", longest / 100 }'
}
# within VALUE LOW HIGH
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# NOTE: margins for a loaded machine: the sound starts a little after the
# press (a new media pipeline each time), so a five-second test is heard for
# a little less than five seconds; ten seconds of file are ten of sound.
for press in first second; do
  record_start "test-$press"
  xdotool key space
  sleep 7
  record_stop
  seconds=$(sounding_seconds "$REC_FILE")
  within "$seconds" 4.3 5.4 || fail "the $press test alarm sounded for $seconds s; the log reads: $(page_text 3)"
  pass "the $press test alarm sounds for five seconds ($seconds s of sound)"
done

# A burst: three presses within a second, the third a moment after the
# second, before that one is heard. The alarm sounds on without a break
# until the first test's timer stops it five seconds after the first press.
record_start burst
xdotool key space
sleep 0.5
xdotool key space
sleep 0.05
xdotool key space
sleep 7
record_stop
seconds=$(sounding_seconds "$REC_FILE")
gap=$(longest_gap "$REC_FILE")
within "$gap" 0 0.05 || fail "the alarm broke off for $gap s in a burst of three ($seconds s of sound)"
within "$seconds" 4.3 5.4 || fail "a burst of three sounded for $seconds s"
pass "a burst of three sounds without a break ($seconds s of sound, longest gap $gap s)"

record_start alert
drill_advance_to 2 # PTWC revises its product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
sleep 12 # the whole alarm, the box left open
record_stop
seconds=$(sounding_seconds "$REC_FILE")
peak=$(peak_of "$REC_FILE")
within "$seconds" 9.5 10.4 || fail "the alert alarm sounded for $seconds s (peak $peak), not the whole file"
pass "a product alert sounds the whole alarm ($seconds s of sound, peak $peak)"
close_alert_box

logs=$(page_text 3)
if grep -q "Audio error" <<<"$logs"; then fail "audio errors with a sound server running: $logs"; fi
pass "no audio error is reported where there is an output device"

xdotool windowactivate --sync "$WIN" key alt+F4 # the window manager's close
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
