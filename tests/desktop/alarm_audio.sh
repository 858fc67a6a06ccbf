#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm through a real sound server, recorded from the null sink:
# "Test Tsunami Alarm (5 sec)" is heard within 80 ms of the key press and
# sounds for five seconds, a second press sounds again, three presses within
# a second sound on without a break, and a product alert's alarm begins
# before its box is mapped and sounds the whole alarm file (10 s) when
# nothing interrupts it. Then the sound server dies and starts again while
# the program runs: the next test and the next alert are heard. No playback
# is silent, and the program does not report a missing output device where
# there is one. Times are read from the recording, tied to the wall clock by
# a click played just before.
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
# after_click FILE: the recording from 0.2 s after its click on.
after_click() {
  local click
  click=$(sound_starts "$1" | head -n1)
  [ -n "$click" ] || fail "no click in $1"
  sox "$1" "$1.alarm.wav" trim "$(awk -v c="$click" 'BEGIN { print c + 0.2 }')"
  echo "$1.alarm.wav"
}
# onset_ms FILE EVENT_NS: how long after EVENT_NS (wall clock) the first
# sound after the click begins, in ms. The click's own path through the
# server (a few ms) makes this a little short of the truth.
onset_ms() {
  local starts
  starts=$(sound_starts "$1")
  [ "$(wc -l <<<"$starts")" -ge 2 ] || fail "no alarm after the click in $1 ($starts)"
  awk -v c="$(sed -n 1p <<<"$starts")" -v a="$(sed -n 2p <<<"$starts")" \
    -v click_ns="$CLICK_NS" -v event_ns="$2" \
    'BEGIN { printf "%.0f\n", (a - c) * 1000 - (event_ns - click_ns) / 1e6 }'
}
# press_test NAME: records a press of the test button, the click 0.5 s before
# it; sets ONSET (ms after the press) and HEARD (seconds of sound).
press_test() {
  record_start "$1"
  click_now
  sleep 0.5
  local pressed
  pressed=$(now_ns)
  xdotool key space
  sleep 7
  record_stop
  ONSET=$(onset_ms "$REC_FILE" "$pressed")
  HEARD=$(sounding_seconds "$(after_click "$REC_FILE")")
}
click_open

# NOTE: margins for a loaded machine: the sound starts a little after the
# press (a new media pipeline each time), so a five-second test is heard for
# a little less than five seconds; ten seconds of file are ten of sound.
for press in first second; do
  press_test "test-$press"
  seconds=$HEARD
  within "$seconds" 4.3 5.4 || fail "the $press test alarm sounded for $seconds s; the log reads: $(page_text 3)"
  within "$seconds" 4.9 5.1 || fail "the $press test alarm sounded for $seconds s, not 5.0 s"
  within "$ONSET" -10 80 || fail "the $press test alarm was heard $ONSET ms after the key press"
  pass "the $press test alarm is heard $ONSET ms after the press, for five seconds ($seconds s of sound)"
done

# A burst: three presses within a second, the third a moment after the
# second, before that one is heard. The alarm sounds on without a break
# until the third test has sounded its own five seconds.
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
within "$seconds" 5.3 5.9 || fail "a burst of three sounded for $seconds s, not the third test's five after 0.55 s"
pass "a burst of three sounds without a break ($seconds s of sound, longest gap $gap s)"

record_start alert
click_now
sleep 0.5 # the click apart from the alarm
drill_advance_to 2 # PTWC revises its product
# The box's mapping, as closely as polling the X server can tell it.
for _ in $(seq 3000); do has_window 'TSUNAMI PRODUCT UPDATE' && break; sleep 0.01; done
boxed=$(now_ns)
has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box"
sleep 12 # the whole alarm, the box left open
record_stop
alarm_part=$(after_click "$REC_FILE")
seconds=$(sounding_seconds "$alarm_part")
peak=$(peak_of "$alarm_part")
within "$seconds" 9.5 10.4 || fail "the alert alarm sounded for $seconds s (peak $peak), not the whole file"
within "$seconds" 9.9 10.1 || fail "the alert alarm sounded for $seconds s, not 10.0 s"
before_box=$(( -$(onset_ms "$REC_FILE" "$boxed") ))
[ "$before_box" -gt 0 ] || fail "the alert alarm was heard ${before_box#-} ms after its box was mapped"
pass "a product alert sounds the whole alarm ($seconds s of sound, peak $peak), heard $before_box ms before its box was seen mapped"
close_alert_box

# The sound server dies and a new one starts while the program runs.
click_close
stop_pulse
sleep 1
start_pulse
click_open
press_test test-after-restart
within "$HEARD" 4.5 5.2 || fail "after the sound server's restart the test alarm sounded for $HEARD s"
pass "after the sound server's restart the test alarm is heard ($HEARD s of sound, $ONSET ms after the press)"
record_start alert-after-restart
click_now
sleep 0.5
drill_advance_to 3 # NTWC issues a new product
wait_for 30 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box after the restart"
sleep 12
record_stop
seconds=$(sounding_seconds "$(after_click "$REC_FILE")")
within "$seconds" 9.5 10.4 || fail "after the sound server's restart the alert alarm sounded for $seconds s"
pass "after the sound server's restart an alert sounds the whole alarm ($seconds s of sound)"
close_alert_box
click_close

logs=$(page_text 3)
if grep -q "Audio error" <<<"$logs"; then fail "audio errors with a sound server running: $logs"; fi
pass "no audio error is reported where there is an output device"

close_by_window_manager "$WIN" # the window manager's close
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
