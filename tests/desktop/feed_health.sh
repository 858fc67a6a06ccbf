#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Feed health on a real desktop, read back from the window as a user reads
# it: both centers waiting for the first bulletin while the feed host is
# slow, failing when it goes away (with the reason the log gives), stale
# after three failed polls in a row (in words, in colour, and as a badge on
# the tray icon), receiving when the host serves again; a feed switched to
# errors turns stale and recovers the same way. The Logs page holds no line
# of it. With SWELLGUARD_HEALTH_SHOTS=DIR a screenshot of each state is
# written there (health-STATE.png, the README's pictures).
# Usage: feed_health.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
need convert
shots=${SWELLGUARD_HEALTH_SHOTS:-$SESSION_DIR}
session_start
start_drill "$port" "$tls" --advance signal --delay-from 0 --delay 30 # a host that never answers in time
cd "$source"
start_program "$program"
name=$(basename "$program")
wait_for 10 has_tray_icon "$name" || fail "tray icon not embedded"
icon=$(tray_icon_of "$name")
height=$(xwininfo -id "$WIN" | awk '/^  Height:/{print $2}')

# health_lines: the text of every health line, one per line, copied from the
# window as a user would (the lines are selectable): a click on each line of
# the strip under the pages, then Ctrl+A Ctrl+C.
health_lines() {
  local dy text
  for dy in $(seq 12 14 138); do
    printf '' | bounded 5 "emptying the clipboard" xclip -selection clipboard >/dev/null 2>&1 || true
    xdotool mousemove $((WX + 500)) $((WY + height - dy)) click 1 sleep 0.1 key ctrl+a ctrl+c
    text=
    for _ in $(seq 20); do
      sleep 0.05
      text=$(timeout 2 xclip -o -selection clipboard 2>/dev/null | tr '\n' ' ' || true)
      [ -z "$text" ] || break
    done
    [ -z "$text" ] || echo "$text"
  done | sort -u
}
# lines_match PATTERN...: each extended regular expression matches one of the
# health lines, read once.
lines_match() {
  local lines pattern
  lines=$(health_lines)
  for pattern in "$@"; do grep -Eq -- "$pattern" <<<"$lines" || return 1; done
}
# expect_health SECONDS PATTERN...: lines_match within SECONDS.
expect_health() {
  local seconds=$1; shift
  wait_for "$seconds" lines_match "$@" || fail "the health lines are not /$*/: $(health_lines)"
}
badge_pixels() { import -window "$icon" -depth 8 txt:- 2>/dev/null | grep -ci '#B3261E' || true; }
shot() {
  import -window "$WIN" "$SESSION_DIR/window.png"
  convert "$SESSION_DIR/window.png" -gravity south -crop "x300+0+0" +repage "$shots/health-$1.png"
}
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

select_row 0
expect_health 5 '^PTWC: waiting for the first bulletin$' '^NTWC: waiting for the first bulletin$' \
  "^drill feed: https://127.0.0.1:$port\$"
[ "$(badge_pixels)" -eq 0 ] || fail "badge on the tray icon before anything is stale"
shot waiting
pass "while the host has not answered, both centers are waiting for the first bulletin; the drill build names its feed host"

kill "$DRILL_PID" # the feed host goes away
set_poll_seconds 5
select_row 0
failing="failing since $stamp, [12] polls? in a row \(error: .+\); no bulletin yet"
expect_health 30 "^PTWC: $failing" "^NTWC: $failing"
shot failing
pass "with the host gone, both centers are failing: since when, how many polls, the logged reason"

stale="STALE: failing since $stamp, [3-9] polls in a row \(error: .+\); no bulletin yet"
expect_health 40 "^PTWC: $stale" "^NTWC: $stale"
wait_for 10 sh -c "[ \$(import -window $icon -depth 8 txt:- 2>/dev/null | grep -ci '#B3261E') -gt 3 ]" ||
  fail "no warning badge on the tray icon while stale"
shot stale
pass "after three failed polls in a row both are STALE, and the tray icon carries the warning badge ($(badge_pixels) px)"

start_drill "$port" "$tls" --advance signal # the host serves again
receiving="receiving, last bulletin at $stamp \(under a minute ago\)\$"
expect_health 20 "^PTWC: $receiving" "^NTWC: $receiving"
wait_for 10 sh -c "[ \$(import -window $icon -depth 8 txt:- 2>/dev/null | grep -ci '#B3261E') -eq 0 ]" ||
  fail "the badge stayed after the centers recovered"
shot receiving
pass "the first bulletin clears it: both receiving, the badge gone"

drill_advance_to 4 # PTWC answers 500, NTWC sends broken XML
expect_health 15 "^PTWC: failing since $stamp, [12] polls? in a row \(error: .*500.*\); last bulletin at $stamp" \
  "^NTWC: (failing|STALE)"
expect_health 30 "^PTWC: STALE: failing since $stamp, [3-9] polls in a row \(error: .*500.*\); last bulletin at $stamp"
wait_for 10 sh -c "[ \$(import -window $icon -depth 8 txt:- 2>/dev/null | grep -ci '#B3261E') -gt 3 ]" ||
  fail "no badge for a feed switched to errors"
pass "a feed switched to errors is failing, then STALE after three polls, keeping the time of its last bulletin"
drill_advance_to 5 # serving again: PTWC's revision and NTWC's new product of steps 2 and 3
wait_for 20 has_window 'TSUNAMI PRODUCT UPDATE' || fail "no alert box for the products served on recovery"
sleep 6 # the next cycle's box, nested in the first
for _ in $(seq 10); do # the boxes, the innermost (the only one that takes keys) first
  for box in $(xdotool search --onlyvisible --name '^TSUNAMI PRODUCT UPDATE$' 2>/dev/null); do
    # NOTE: bounded: a box behind a nested one may never become active,
    # and --sync would wait for it for ever.
    timeout 3 xdotool windowactivate --sync "$box" key Return 2>/dev/null || true
    sleep 0.3
  done
  has_no_window 'TSUNAMI PRODUCT UPDATE' && break
done
has_no_window 'TSUNAMI PRODUCT UPDATE' || fail "the alert boxes did not close"
expect_health 20 '^PTWC: receiving, ' '^NTWC: receiving, '
pass "and it recovers when the feed serves again"

logs=$(page_text 3)
grep -Eiq 'stale|failing|receiving|waiting' <<<"$logs" && fail "the health states reached the log: $logs"
grep -q 'PTWC -> error: ' <<<"$logs" || fail "the failures are not in the log as before: $logs"
pass "the Logs page holds the poll lines as before and nothing of the health lines"

close_by_window_manager "$WIN"
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
