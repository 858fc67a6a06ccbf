#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Closing the window while a request is in flight that brings a changed
# bulletin: the late result raises no box and sounds no alarm, and the
# program ends with status 0.
# Usage: late_result.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
session_start
# From step 2 (PTWC revises its product) the host answers after 1.5 s.
start_drill "$port" "$tls" --advance signal --delay-from 2 --delay 1.5
cd "$source"
start_program "$program"
set_poll_seconds 5
drill_advance_to 2
wait_for 15 grep -q "delaying PTWC step 2" "$SESSION_DIR/drill.log" || fail "the revision was never asked for"
sleep 1 # one second into the 1.5 s request
close_by_window_manager "$WIN" # the window manager's close
wait_for 10 grep -q "served PTWC step 2 200" "$SESSION_DIR/drill.log" || fail "the revision was never served"
for _ in $(seq 25); do
  has_window 'TSUNAMI PRODUCT UPDATE' && fail "a box opened for a result that came after the close"
  kill -0 "$APP" 2>/dev/null || break
  sleep 0.2
done
expect_exit "closing the window during a request that brings a change"
pass "a change that arrives after the close raises no box, and the program ends with status 0"
summary
