#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# bench_activation on a private X desktop with the openbox window manager:
# its own figures, and the CPU time the window manager spent during the run
# and in the 5 s after it.
# Usage: bench/activation_flood.sh BENCH_ACTIVATION [CALLS [KIND]]
bench=$1
shift
SESSION_BUS=0 SESSION_WM=0 SESSION_TRAY=0 # the benchmark starts its own bus
. "$(dirname "$0")/../tests/desktop/session.sh"
session_start
start_wm
wm=$LAST_PID
ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }
seconds_of() { awk -v u="$1" -v t="$ticks" 'BEGIN { printf "%.2f", u / t }'; }
start=$(cpu_of "$wm")
status=0
"$bench" "$@" || status=$?
during=$(($(cpu_of "$wm") - start))
sleep 5
after=$(($(cpu_of "$wm") - start - during))
echo "window_manager_cpu_s $(seconds_of "$during")"
echo "window_manager_cpu_after_s $(seconds_of "$after")"
exit "$status"
