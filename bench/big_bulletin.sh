#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A big product between normal ones, seen from outside the window: the GUI
# thread's stalls by bench/ping_stall (a _NET_WM_PING every 100 ms) and
# resident memory (VmRSS) before the big cycle and after the two normal
# cycles that follow, for each page on screen and each kind of big product
# (bench_window big-bulletin). Prints one Markdown table row per case: the
# median of RUNS runs (default 3), with the worst stall.
#   bench/big_bulletin.sh BENCH_DIR [RUNS] [CASE...]
# CASE is PAGE:KIND (bench_window big-bulletin PAGE KIND); by default every
# case of the section "A big product, measured from outside" of
# bench/README.md.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench=$(cd "${1:?usage: bench/big_bulletin.sh BENCH_DIR [RUNS] [CASE...]}" && pwd)
runs=${2:-3}
shift $(($# > 1 ? 2 : 1))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(logs:title logs:summary logs:entries live:title live:identifier
  ptwc:title live-then-logs:title)
SESSION_BUS=0 SESSION_TRAY=0 SESSION_PULSE=0
. "$top/tests/desktop/session.sh"
session_start
sleep 2 # openbox names itself on the root window a moment before it maps windows

get() { awk -v k="$1" '$1 == k {print $2}' "$2"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# one_run PAGE KIND OUT: one run; OUT gets the bench's lines, then the
# meter's.
one_run() {
  local out=$3 app meter window _
  bounded 200 "bench_window" "$bench/bench_window" big-bulletin "$1" "$2" >"$out" 2>"$out.err" &
  app=$!
  window=
  for _ in $(seq 300); do
    window=$(get window "$out")
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "note: $1 $2: no window id" >&2
    wait "$app" || true
    return 1
  fi
  # Each meter is stopped (SIGTERM, through timeout) once the bench says it
  # has measured, before its window goes.
  timeout -k 2 150 "$bench/ping_stall" 120 "$window" >"$out.meter" 2>"$out.meter.err" &
  meter=$!
  local opener=
  # The Logs page opened later: a second meter from 1.5 s before.
  if [ "$1" = live-then-logs ]; then
    for _ in $(seq 1500); do
      [ -n "$(get opening_logs "$out")" ] && break
      kill -0 "$app" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$(get opening_logs "$out")" ]; then
      timeout -k 2 60 "$bench/ping_stall" 50 "$window" >"$out.open" 2>>"$out.meter.err" &
      opener=$!
    fi
  fi
  for _ in $(seq 1500); do
    [ -n "$(get measured "$out")" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$(get measured "$out")" ] || echo "note: $1 $2: the bench did not say it had measured" >&2
  kill "$meter" $opener 2>/dev/null || true
  wait "$meter" $opener 2>/dev/null || true
  local status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || echo "note: $1 $2: bench_window ended with status $status: $(cat "$out.err")" >&2
  return "$status"
}

echo "| page on screen | big product | longest GUI stall (target 100 ms) | Logs page opened: its stall | before | two normal cycles later (target within 30 MB) |"
echo "|---|---|---|---|---|---|"
for case in "${cases[@]}"; do
  page=${case%%:*} kind=${case#*:}
  stalls=() opens=() befores=() deltas=()
  for r in $(seq "$runs"); do
    out="$SESSION_DIR/$page-$kind.$r"
    one_run "$page" "$kind" "$out" || continue
    stalls+=("$(get longest_ms "$out.meter")")
    befores+=("$(get rss_before_kib "$out")")
    after=$(get rss_after_kib "$out")
    [ "$page" = live-then-logs ] && after=$(get rss_after_logs_kib "$out")
    deltas+=("$(($after - $(get rss_before_kib "$out")))")
    [ "$page" != live-then-logs ] || opens+=("$(get longest_ms "$out.open")")
    echo "run $r $case: $(tr '\n' ' ' <"$out") | $(tr '\n' ' ' <"$out.meter") | $(tr '\n' ' ' <"$out.open" 2>/dev/null)" >&2
  done
  [ ${#stalls[@]} -gt 0 ] || { echo "| $page | $kind | (no run finished) | | | |"; continue; }
  stall=$(printf '%s\n' "${stalls[@]}" | median)
  worst=$(printf '%s\n' "${stalls[@]}" | sort -g | tail -1)
  open=-
  [ ${#opens[@]} -gt 0 ] && open="$(printf '%s\n' "${opens[@]}" | median) ms (worst $(printf '%s\n' "${opens[@]}" | sort -g | tail -1) ms)"
  echo "| $page | $kind | $stall ms (worst $worst ms) | $open | $(mib "$(printf '%s\n' "${befores[@]}" | median)") MiB | +$(mib "$(printf '%s\n' "${deltas[@]}" | median)") MiB |"
done
