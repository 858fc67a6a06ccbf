#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a service manager that started the program hears, through a notify
# socket of the test's own (NOTIFY_SOCKET, WATCHDOG_USEC of 4 s): one
# READY=1 once the window is there and the first poll is under way, then a
# WATCHDOG=1 at least every 2 s. With only the GUI thread stopped (ptrace)
# for 6 s no ping comes, so a manager would restart a frozen monitor; let go,
# the pings come again. A second start hands over to the running monitor and
# says READY=1 with STOPPING=1, and ends with status 0; a close says
# STOPPING=1 and ends the pings.
# Usage: service_notify.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
start_drill "$port" "$tls"
cd "$source"

socket="$SESSION_DIR/notify.socket"
spawn notify python3 "$(dirname "$0")/notify_listener.py" "$socket"
wait_for 5 grep -q '^listening' "$SESSION_DIR/notify.log" || fail "the notify socket did not open"
export NOTIFY_SOCKET=$socket WATCHDOG_USEC=4000000
start_program "$program"
unset NOTIFY_SOCKET WATCHDOG_USEC

# messages WHAT: the lines of the program's own messages that hold WHAT.
messages() { awk -v app="$APP" -v what="$1" '$2 == app && index($3, what)' "$SESSION_DIR/notify.log"; }
# pings_between FROM TO: the times of the program's pings in that span.
pings_between() {
  messages WATCHDOG=1 | awk -v from="$1" -v to="$2" '$1 > from && $1 < to {print $1}'
}
# longest_gap FROM TO: the longest time between pings in that span,
# counted from FROM and up to TO as well.
longest_gap() {
  { echo "$1"; pings_between "$1" "$2"; echo "$2"; } |
    awk 'NR > 1 && $1 - last > gap {gap = $1 - last} {last = $1} END {printf "%.3f\n", gap}'
}
now() { python3 -c 'import time; print(f"{time.monotonic():.3f}")'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }

wait_for 10 sh -c "awk '\$2 == $APP' '$SESSION_DIR/notify.log' | grep -q READY=1" || fail "no READY=1"
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "first cycle not fetched"
sleep 9
[ "$(messages READY=1 | wc -l)" -eq 1 ] || fail "READY=1 sent $(messages READY=1 | wc -l) times"
ready=$(messages READY=1 | awk 'NR == 1 {print $1}')
end=$(now)
gap=$(longest_gap "$ready" "$end")
at_most "$gap" 2.25 || fail "pings $gap s apart (at most 2 s wanted): $(pings_between "$ready" "$end" | tr '\n' ' ')"
pass "one READY=1 with the window shown, then a WATCHDOG=1 at least every 2 s (longest gap $gap s over $(pings_between "$ready" "$end" | wc -l) pings)"

python3 "$(dirname "$0")/../support/stop_thread.py" "$APP" 6 >"$SESSION_DIR/stop.log" 2>&1 ||
  fail "could not stop the GUI thread: $(cat "$SESSION_DIR/stop.log")"
stopped=$(awk '/^stopped/ {print $2}' "$SESSION_DIR/stop.log")
resumed=$(awk '/^resumed/ {print $2}' "$SESSION_DIR/stop.log")
kill -0 "$APP" 2>/dev/null || fail "the program did not survive the stop"
# A ping on its way when the thread stopped may land a moment later.
during=$(pings_between "$(awk -v t="$stopped" 'BEGIN {print t + 0.05}')" "$resumed" | wc -l)
[ "$during" -eq 0 ] || fail "$during pings while the GUI thread was stopped"
wait_for 5 sh -c "[ -n \"\$(awk -v app=$APP -v t=$resumed '\$2 == app && \$1 > t && index(\$3, \"WATCHDOG=1\")' '$SESSION_DIR/notify.log')\" ]" ||
  fail "no ping after the GUI thread went on"
after=$(pings_between "$resumed" 1e9 | awk 'NR == 1')
pass "no ping in the 6 s the GUI thread was stopped ($(longest_gap "$ready" "$resumed") s without one); the first after it $(awk -v a="$after" -v r="$resumed" 'BEGIN {printf "%.3f", a - r}') s after it went on"
sleep 5
end=$(now)
gap=$(longest_gap "$after" "$end")
at_most "$gap" 2.25 || fail "after the stop, pings $gap s apart"
pass "then a ping at least every 2 s again (longest gap $gap s)"

NOTIFY_SOCKET=$socket "$program" >"$SESSION_DIR/second.log" 2>&1 &
second=$!
SESSION_PIDS+=($second)
expect_start_ends "$second" "the second start"
handover=$(awk -v pid="$second" '$2 == pid' "$SESSION_DIR/notify.log")
grep -q 'READY=1|STOPPING=1' <<<"$handover" || fail "the second start said: '$handover'"
[ "$(messages READY=1 | wc -l)" -eq 1 ] || fail "the running monitor said READY=1 again"
pass "a second start hands over, says READY=1 and STOPPING=1 at once, and ends with status 0"

close_by_window_manager "$WIN" # the window manager's close
expect_exit "closing the window"
stopping=$(messages STOPPING=1 | awk 'NR == 1 {print $1}')
[ -n "$stopping" ] || fail "no STOPPING=1 at the close"
[ -z "$(pings_between "$stopping" 1e9)" ] || fail "pings after STOPPING=1"
pass "a close says STOPPING=1, with no ping after it, and ends with status 0"
summary
