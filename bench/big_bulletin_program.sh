#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The program itself (a build watching 127.0.0.1:PORT) with a big product
# between normal ones, on a private X desktop with openbox, the Live Feed or
# the Logs page on screen: the GUI thread's stalls by bench/ping_stall and
# VmRSS from /proc before the big cycle (after a first alert's alarm), after
# the normal one that replaces it and after the next one; from the Live Feed, the Logs page is opened
# after that (its stall, and VmRSS then). The poll interval is set to 5 s on the Settings
# page first, as a user sets it. Prints "key value" lines.
#   bench/big_bulletin_program.sh PROGRAM PORT TLS_DIR BENCH_DIR KIND live|logs
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program=$1 port=$2 tls=$3 bench=$4 kind=$5 page=$6
SESSION_BUS=1 SESSION_TRAY=1 SESSION_PULSE=0
. "$top/tests/desktop/session.sh"
session_start
sleep 2
# rss PID: VmRSS, then its anonymous and file-backed parts (the first alarm
# maps the media libraries: file-backed), in KiB.
rss() { awk '$1 == "VmRSS:" {r = $2} $1 == "RssAnon:" {a = $2} $1 == "RssFile:" {f = $2}
  END {print r, "anon", a, "file", f}' "/proc/$1/status"; }
served() { grep -c "served PTWC step $1" "$SESSION_DIR/server.log" || true; }
# served_at_least STEP N: the server has sent PTWC's STEP N times or more.
served_at_least() { [ "$(served "$1")" -ge "$2" ]; }
spawn server python3 "$top/bench/big_feed_server.py" --port "$port" --cert "$tls/server.pem" \
  --key "$tls/server.key" --kind "$kind"
server=$LAST_PID
# The program polls once at start: the server must be listening by then.
wait_for 10 timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" || fail "the feed server did not start"
cd "$top"
start_program "$program"
app=$APP win=$WIN
wait_for 20 served_at_least 0 1 || fail "no first poll"
set_poll_seconds 5
if [ "$page" = logs ]; then select_row 3; else select_row 0; fi
n=$(served 0)
wait_for 30 served_at_least 0 $((n + 2)) || fail "no polls at 5 s"
sleep 1
# Alert boxes are closed as a user does, with Return, once they show.
close_boxes() {
  local box
  for box in $(xdotool search --onlyvisible --name '^TSUNAMI PRODUCT UPDATE$' 2>/dev/null); do
    xdotool windowactivate --sync "$box" key Return >/dev/null 2>&1 || true
  done
}
# A first new product, normal: its alarm (10 s) maps the media libraries
# before the big one comes, so that what follows is the big product's.
echo "rss_start_kib $(rss "$app")"
kill -USR1 "$server"
for _ in $(seq 2000); do [ "$(served 1)" -ge 1 ] && break; sleep 0.1; done
for _ in $(seq 20); do close_boxes; sleep 0.1; done
sleep 12
echo "rss_before_kib $(rss "$app")"
kill -USR1 "$server"
timeout -k 2 200 "$bench/ping_stall" 180 "$win" >"$SESSION_DIR/meter" 2>&1 &
meter=$!
for _ in $(seq 2000); do [ "$(served 2)" -ge 1 ] && break; close_boxes; sleep 0.1; done
for _ in $(seq 100); do close_boxes; sleep 0.1; done
echo "rss_big_kib $(rss "$app")"
kill -USR1 "$server"
for _ in $(seq 2000); do [ "$(served 3)" -ge 1 ] && break; close_boxes; sleep 0.1; done
for _ in $(seq 50); do close_boxes; sleep 0.1; done
echo "rss_replaced_kib $(rss "$app")"
for _ in $(seq 2000); do [ "$(served 3)" -ge 2 ] && break; close_boxes; sleep 0.1; done
sleep 3
echo "rss_two_polls_kib $(rss "$app")"
kill "$meter" 2>/dev/null || true
wait "$meter" || true
cat "$SESSION_DIR/meter"
# From the Live Feed: the Logs page opened now, with a meter of its own.
if [ "$page" = live ]; then
  timeout -k 2 40 "$bench/ping_stall" 30 "$win" >"$SESSION_DIR/open-meter" 2>&1 &
  meter=$!
  sleep 1
  select_row 3
  sleep 8
  kill "$meter" 2>/dev/null || true
  wait "$meter" || true
  sed 's/^/logs_open_/' "$SESSION_DIR/open-meter"
  echo "rss_logs_open_kib $(rss "$app")"
fi
