#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The alarm's file changed under the running program, heard from the null
# sink: damaged in place (64 bytes of garbage), the next test still sounds
# its five seconds, with the sound decoded before, and the log says so once
# with the file's path; replaced by a two-hour MP3, the next alert's box
# comes within a second of the poll that brought it, its alarm is heard, and
# the program's memory stays within 32 MB of what it held with the normal
# file. The program runs from a folder of its own (as packaged), so that its
# alarm file can be changed.
# Usage: alarm_sound_file.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need parec sox
session_start
start_drill "$port" "$tls" --advance signal

app="$SESSION_DIR/app"
mkdir -p "$app/sound"
cp "$program" "$app/swellguard-drill"
touch "$app/swellguard-packaged"
cp "$source/images/tremvale-logo.png" "$app/" 2>/dev/null || true
alarm="$app/sound/new-zealand-eas-alarm-tsunami.mp3"
cp "$source/sound/new-zealand-eas-alarm-tsunami.mp3" "$alarm"
cd "$app"
# NOTE: in a sanitizer build AddressSanitizer holds freed memory back (up
# to 256 MB) before it reuses it, which would be counted as the program's;
# kept small here, so that both runs' memory compare.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=4"
start_program "$app/swellguard-drill"
set_poll_seconds 5
xdotool key Tab Tab # from the slider to the test button
sleep 0.2

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$APP/status"; }
# test_heard NAME: presses the test button and prints the seconds of sound.
test_heard() {
  local rec="$SESSION_DIR/$1.wav" recorder
  record_sink 10 "$rec" &
  recorder=$!
  sleep 2.5 # the recorder delivers only after a second or two
  xdotool key space
  wait "$recorder" || true
  sounding_seconds "$rec"
}
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

seconds=$(test_heard normal)
within "$seconds" 4.9 5.1 || fail "with the normal file the test sounded for $seconds s"
normal_rss=$(rss_kb)
pass "with the normal file the test sounds for five seconds ($seconds s), resident memory $normal_rss kB"

head -c 64 /dev/urandom >"$alarm" # in place: the same file, damaged
seconds=$(test_heard damaged)
within "$seconds" 4.9 5.1 ||
  fail "with the file damaged the test sounded for $seconds s; the log reads: $(page_text 3)"
pass "with the file damaged in place the next test sounds for five seconds ($seconds s)"
seconds=$(test_heard damaged-again)
within "$seconds" 4.9 5.1 || fail "with the file still damaged a second test sounded for $seconds s"
logs=$(page_text 3)
said=$(grep -c "^.*Audio error: $alarm: .*; alarms play the sound decoded from it before$" <<<"$logs" || true)
[ "$said" = 1 ] || fail "the log says $said times that the damaged file is not played: $logs"
pass "the log says once, with the file's path, that alarms play the sound decoded before"

# Two hours: 720 copies of the ten-second alarm, one MP3 stream.
long="$SESSION_DIR/long.mp3"
for _ in $(seq 720); do cat "$source/sound/new-zealand-eas-alarm-tsunami.mp3"; done >"$long"
mv "$long" "$alarm"
rec="$SESSION_DIR/long-alert.wav"
record_sink 24 "$rec" & # the alert comes with the next poll, within 5 s
recorder=$!
sleep 2.5
served_before=$(grep -c 'served PTWC step 1' "$SESSION_DIR/drill.log" || true)
drill_advance_to 2 # PTWC revises its product
for _ in $(seq 1000); do
  [ "$(grep -c 'served PTWC step 2' "$SESSION_DIR/drill.log" || true)" -gt 0 ] && break
  sleep 0.01
done
served=$(now_ns)
[ "$(grep -c 'served PTWC step 2' "$SESSION_DIR/drill.log" || true)" -gt 0 ] || fail "the drill served no step 2 ($served_before)"
for _ in $(seq 1000); do has_window 'TSUNAMI PRODUCT UPDATE' && break; sleep 0.01; done
boxed=$(now_ns)
has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box with the two-hour file"
late_ms=$(( (boxed - served) / 1000000 ))
[ "$late_ms" -le 1000 ] || fail "with the two-hour file the box came $late_ms ms after the poll"
pass "with a two-hour file the alert's box comes $late_ms ms after the poll that brought it"
sleep 8
long_rss=$(rss_kb)
wait "$recorder" || true
seconds=$(sounding_seconds "$rec")
within "$seconds" 12 24 || fail "the two-hour file's alarm sounded for $seconds s of the recording"
pass "the two-hour file's alarm is heard on past its first copy ($seconds s of sound recorded)"
[ $((long_rss - normal_rss)) -le $((32 * 1024)) ] ||
  fail "with the two-hour file the program holds $long_rss kB, against $normal_rss kB with the normal file"
pass "with the two-hour file playing the program holds $long_rss kB, $(( (long_rss - normal_rss) / 1024 )) MB beside the normal file's $normal_rss kB"
close_alert_box

close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0 while the long alarm sounds"
summary
