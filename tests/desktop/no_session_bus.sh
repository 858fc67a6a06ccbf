#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A desktop without a D-Bus session bus (its address names nothing): the
# monitor runs all the same, and its log says in one line that desktop
# notifications and the single-instance check are off, with the reason.
# Usage: no_session_bus.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
SESSION_BUS=0
. "$(dirname "$0")/session.sh"
session_start
export DBUS_SESSION_BUS_ADDRESS="unix:path=$SESSION_DIR/no-session-bus"

start_drill "$port" "$tls"
cd "$source"
start_program "$program"
line='No session bus: desktop notifications and the single-instance check are off ('
# The Logs page, again until the first poll's lines are in it.
for _ in $(seq 10); do
  log=$(page_text 3)
  grep -q 'PTWC -> ' <<<"$log" && break
  sleep 1
done
count=$(grep -cF "$line" <<<"$log" || true)
[ "$count" -eq 1 ] || fail "the log holds that line $count times: $log"
grep -E '^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\] No session bus: .*\(.+\)$' <<<"$log" >/dev/null ||
  fail "the line has no time stamp or no reason: $(grep -F "$line" <<<"$log")"
pass "the log says once: $(grep -F "$line" <<<"$log")"
grep -q 'PTWC -> ' <<<"$log" || fail "no PTWC poll in the log: $log"
kill -0 "$APP" 2>/dev/null || fail "the monitor ended"
pass "the monitor runs and polls without a session bus"
summary
