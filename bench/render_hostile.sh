#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Time and peak memory of swellguard-render, and of xmllint --noout for
# reference, on the hostile bodies of bench/hostile_bodies.py and on a
# one-line feed (the tool's own base). Prints a Markdown table: median of
# RUNS runs (default 5), wall seconds and peak resident MiB (/usr/bin/time -v).
#   bench/render_hostile.sh RENDER_TOOL [RUNS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tool=${1:?usage: bench/render_hostile.sh RENDER_TOOL [RUNS]}
runs=${2:-5}
work=$(mktemp -d /tmp/swellguard-hostile.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/hostile_bodies.py" "$work" >/dev/null
printf '<feed xmlns="http://www.w3.org/2005/Atom"><id>urn:x</id></feed>\n' >"$work/one-line.xml"
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# measure ERRFILE COMMAND...: "seconds KiB exit-status" of one run.
measure() {
  local err=$1 status=0
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$err" || status=$?
  awk -v s="$status" '/Elapsed \(wall clock\)/ { n = split($NF, t, ":"); w = t[n] + 60 * t[n - 1] }
       /Maximum resident set size/ { m = $NF } END { print w, m, s }' "$work/time.txt"
}
echo "| body | bytes | \`swellguard-render\` | its outcome | \`xmllint --noout\` |"
echo "|---|---|---|---|---|"
for body in one-line entities paragraph-words paragraph-solid; do
  file="$work/$body.xml"
  : >"$work/sg.txt"
  : >"$work/lint.txt"
  for _ in $(seq "$runs"); do
    measure "$work/sg-err.txt" "$tool" "$file" >>"$work/sg.txt"
    measure /dev/null xmllint --noout "$file" >>"$work/lint.txt"
  done
  sg_s=$(cut -d' ' -f1 "$work/sg.txt" | median)
  sg_k=$(cut -d' ' -f2 "$work/sg.txt" | median)
  li_s=$(cut -d' ' -f1 "$work/lint.txt" | median)
  li_k=$(cut -d' ' -f2 "$work/lint.txt" | median)
  status=$(tail -n1 "$work/sg.txt" | cut -d' ' -f3)
  outcome="renders"
  [ "$status" -eq 0 ] || outcome="status $status: \"$(head -n1 "$work/sg-err.txt")\""
  awk -v b="$body" -v n="$(stat -c %s "$file")" -v ss="$sg_s" -v sk="$sg_k" -v o="$outcome" \
      -v ls="$li_s" -v lk="$li_k" \
      'BEGIN { printf "| %s | %d | %.2f s, %.0f MiB | %s | %.2f s, %.0f MiB |\n", b, n, ss, sk / 1024, o, ls, lk / 1024 }'
done
