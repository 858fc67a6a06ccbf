# SPDX-License-Identifier: MIT
# Sourced by scripts/bench, in its desktop session (tests/desktop/session.sh,
# with a window manager running): alarm_file_section BODY measures the
# program with its alarm file replaced by a two-hour MP3, against runs with
# its own file, and writes what it found to BODY; alarm_file_write BODY DEST
# INTRO writes the section of bench/README.md to DEST, with INTRO (when and
# how it ran) under its heading. Needs the variables of scripts/bench: top,
# bench, work, port and DRILL_PID.
#   ALARM_FILE_RUNS (2): runs of each file

alarm_file_write() {
  printf '## The alarm from a two-hour file\n\n%s\n\n' "$3" >"$2"
  cat "$1" >>"$2"
}

# af_note TEXT: a wait that ran into its bound, said on stderr and in the
# section.
af_note() {
  echo "note: $*" >&2
  echo "- $*" >>"$work/af-notes.txt"
}

af_rss() { awk '$1 == "VmRSS:" {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
af_hwm() { awk '$1 == "VmHWM:" {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# af_restart_drill: a new drill server at its first step.
# af_end PID WHAT: ends PID, a child of this shell (SIGTERM), and waits up to
# 5 s for it; kills it (SIGKILL) and says so after that.
af_end() {
  local _
  kill "$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    af_note "$2 had not ended 5 s after SIGTERM; killed"
    kill -9 "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}

af_restart_drill() {
  af_end "$DRILL_PID" "the drill server"
  start_drill "$port" "$bench/tls" --advance signal
}

# af_meter SECONDS OUT: the stall meter on the program's window, in the
# background (AF_METER is its pid); af_meter_wait waits for it.
af_meter() {
  bounded "$(($1 + 10))" "the stall meter" "$bench/ping_stall" "$1" "$WIN" >"$2" 2>>"$work/af-meter.log" &
  AF_METER=$!
}
af_meter_wait() { wait "$AF_METER" || af_note "the stall meter ended with status $? ($1)"; }
af_get() { awk -v k="$1" '$1 == k {print $2}' "$2"; }
af_seconds() { sounding_seconds "$1" | awk '{ printf "%.2f", $1 }'; }

# af_close_program WHAT: closes the window as a user does and waits up to 10 s
# for the program to end; kills it after that.
af_close_program() {
  local _ status=0
  timeout 10 xdotool windowactivate --sync "$WIN" key alt+F4 2>/dev/null || status=$?
  [ "$status" -ne 124 ] || af_note "$1: xdotool had not closed the window within its bound of 10 s"
  for _ in $(seq 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$APP" 2>/dev/null; then
    af_note "$1: the program had not ended 10 s after its window was closed; killed"
    kill -9 "$APP" 2>/dev/null || true
  fi
  wait "$APP" 2>/dev/null || true
}

# af_served_step STEP: how many times the drill has served PTWC's STEP.
af_served_step() { grep -c "served PTWC step $1" "$SESSION_DIR/drill.log" || true; }

# af_stall_run KIND R: one run with the alarm file of KIND (normal, long): the
# test button's alarm, then an alert's, each with the stall meter running.
# Appends "KIND test_stall test_median alert_stall alert_median box_ms
# rss_test rss_alert hwm test_heard alert_heard box_looks" to af-stall.txt.
af_stall_run() {
  local kind=$1 r=$2 out="$work/af-$1-$2" rec served boxed box_ms looks=0 rss_test rss_alert hwm _
  af_restart_drill
  start_program "$AF_APP/swellguard-bench"
  set_poll_seconds 5
  xdotool key Tab Tab # from the slider past the sound switch to the test button
  sleep 0.2

  # The test: recorded from 2.5 s before the press (the recorder delivers
  # only after a second or two), the meter from then for 10 s.
  record_sink 11 "$out-test.wav" &
  rec=$!
  af_meter 10 "$out-test.ping"
  sleep 2.5
  xdotool key space
  sleep 4
  rss_test=$(af_rss "$APP") # while the test sounds
  af_meter_wait "the test, $kind file, run $r"
  wait "$rec" || true

  # An alert: the drill revises PTWC's product; the program polls every 5 s.
  record_sink 24 "$out-alert.wav" &
  rec=$!
  af_meter 20 "$out-alert.ping"
  sleep 2.5
  drill_advance_to 2
  for _ in $(seq 1000); do [ "$(af_served_step 2)" -gt 0 ] && break; sleep 0.01; done
  served=$(now_ns)
  box_ms=-1
  if [ "$(af_served_step 2)" -gt 0 ]; then
    for _ in $(seq 500); do looks=$((looks + 1)); has_window 'TSUNAMI PRODUCT UPDATE' && break; sleep 0.01; done
    boxed=$(now_ns)
    if has_window 'TSUNAMI PRODUCT UPDATE'; then
      box_ms=$(((boxed - served) / 1000000))
    else
      af_note "$kind file, run $r: no alert box within its bound (500 looks, about 10 s) after the poll"
    fi
  else
    af_note "$kind file, run $r: the drill had not served step 2 within its bound (1,000 looks, over 10 s)"
  fi
  sleep 8
  rss_alert=$(af_rss "$APP") # while the alert sounds
  af_meter_wait "the alert, $kind file, run $r"
  wait "$rec" || true
  hwm=$(af_hwm "$APP")
  if has_window 'TSUNAMI PRODUCT UPDATE'; then
    local status=0
    timeout 10 xdotool windowactivate --sync "$(window_named 'TSUNAMI PRODUCT UPDATE')" key Return \
      2>/dev/null || status=$?
    [ "$status" -ne 124 ] || af_note "$kind file, run $r: xdotool had not answered the box within its bound of 10 s"
    wait_for 5 has_no_window 'TSUNAMI PRODUCT UPDATE' ||
      af_note "$kind file, run $r: the box was still open 5 s after Return"
  fi
  af_close_program "$kind file, run $r"
  local cells=() key
  for key in longest_ms median_ms; do cells+=("$(af_get "$key" "$out-test.ping")"); done
  for key in longest_ms median_ms; do cells+=("$(af_get "$key" "$out-alert.ping")"); done
  cells+=("$box_ms" "$rss_test" "$rss_alert" "$hwm")
  cells+=("$(af_seconds "$out-test.wav")" "$(af_seconds "$out-alert.wav")" "$looks")
  for key in "${!cells[@]}"; do [ -n "${cells[$key]}" ] || cells[$key]=none; done
  echo "$kind ${cells[*]}" >>"$work/af-stall.txt"
}

# af_ten_run KIND: a new start, its memory 3 s after the window shows, then
# the test button pressed ten times 0.3 s apart (as scripts/bench's memory
# section does) and its memory some 8 s after the last press. Appends
# "KIND rss_3s rss_after heard" to af-ten.txt.
af_ten_run() {
  local kind=$1 rec rss_3s rss_after _
  af_restart_drill
  start_program "$AF_APP/swellguard-bench"
  sleep 3
  rss_3s=$(af_rss "$APP")
  record_sink 16 "$work/af-$kind-ten.wav" &
  rec=$!
  select_row 4
  xdotool key Tab Tab Tab # from the sidebar past the slider and the sound switch to the test button
  sleep 1
  for _ in $(seq 10); do xdotool key space; sleep 0.3; done
  wait "$rec" || true
  rss_after=$(af_rss "$APP")
  af_close_program "ten alarms, $kind file"
  local heard
  heard=$(af_seconds "$work/af-$kind-ten.wav")
  echo "$kind ${rss_3s:-none} ${rss_after:-none} ${heard:-none}" >>"$work/af-ten.txt"
}

alarm_file_section() {
  local out=$1 af_runs=${ALARM_FILE_RUNS:-2} r kind
  rm -f "$work"/af-*.txt
  # The program's own folder, as packaged, so that its alarm file can be replaced.
  AF_APP="$work/alarm-file-app"
  mkdir -p "$AF_APP/sound" "$AF_APP/images"
  cp "$bench/swellguard-bench" "$AF_APP/"
  touch "$AF_APP/swellguard-packaged"
  cp "$top/images/tremvale-logo.png" "$AF_APP/images/"
  local alarm="$AF_APP/sound/new-zealand-eas-alarm-tsunami.mp3"
  # Two hours: a one-minute 880 Hz tone, encoded without lame's tag frame so
  # that 120 copies join into one stream.
  sox -n -r 44100 -c 1 -b 16 -t wav - synth 60 sine 880 vol 0.5 2>/dev/null |
    lame --quiet -t -b 96 - "$work/tone-1min.mp3"
  for _ in $(seq 120); do cat "$work/tone-1min.mp3"; done >"$work/two-hours.mp3"
  local long_mb long_min
  long_mb=$(awk -v b="$(stat -c %s "$work/two-hours.mp3")" 'BEGIN { printf "%.1f", b / 1e6 }')
  long_min=$(soxi -D "$work/two-hours.mp3" | awk '{ printf "%.1f", $1 / 60 }')
  cd "$AF_APP"

  for r in $(seq "$af_runs"); do
    for kind in normal long; do
      if [ "$kind" = normal ]; then cp "$top/sound/new-zealand-eas-alarm-tsunami.mp3" "$alarm"
      else cp "$work/two-hours.mp3" "$alarm"; fi
      echo "  $kind file, run $r: the test and an alert"
      af_stall_run "$kind" "$r"
      echo "  $kind file, run $r: ten alarms"
      af_ten_run "$kind"
    done
    # The floor, read at the same moments after its window shows.
    "$bench/floor_window" >/dev/null 2>&1 &
    local floor=$!
    SESSION_PIDS+=($floor)
    if wait_for 20 has_window Floor; then
      sleep 3
      local f3
      f3=$(af_rss "$floor")
      sleep 16
      echo "floor $f3 $(af_rss "$floor")" >>"$work/af-ten.txt"
    else
      af_note "run $r: the floor's window did not show within 20 s"
    fi
    af_end "$floor" "run $r: the floor"
  done
  cd "$top"
  af_restart_drill

  # af_col FILE KIND N: column N of KIND's lines; then the median, worst
  # (largest) or least of them.
  af_col() { awk -v k="$2" -v n="$3" '$1 == k {print $n}' "$work/$1"; }
  af_med() { sort -g | awk '{v[NR]=$1} END {print (NR ? v[int((NR+1)/2)] : "none")}'; }
  af_worst() { awk '$1 == "none" {bad = 1; next} !n++ || $1 > m {m = $1} END {print (bad || !n) ? "none" : m}'; }
  af_least() { awk '$1 == "none" {bad = 1; next} !n++ || $1 < m {m = $1} END {print (bad || !n) ? "none" : m}'; }
  af_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  af_diff() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f", (a - b) / 1024 }'; }
  af_at_most() { awk -v v="$1" -v t="$2" 'BEGIN { print (v != "none" && v != "" && v + 0 <= t) ? "met" : "missed" }'; }
  # af_row FILE N REDUCE UNIT: the two files' cells of a row.
  af_row() { echo "$(af_col "$1" normal "$2" | "$3")$4 | $(af_col "$1" long "$2" | "$3")$4"; }
  local test_stall alert_stall box_worst box_least rss_test_n rss_test_l rss_alert_n rss_alert_l
  local hwm_n hwm_l ten_3s_n ten_3s_l ten_after_n ten_after_l floor_3s floor_after boxes_missing
  test_stall=$(af_col af-stall.txt long 2 | af_worst)
  alert_stall=$(af_col af-stall.txt long 4 | af_worst)
  box_worst=$(af_col af-stall.txt long 6 | af_worst)
  box_least=$(af_col af-stall.txt long 6 | af_least)
  boxes_missing=$(awk '$6 < 0' "$work/af-stall.txt" | wc -l)
  local first_looks
  first_looks=$(awk '$6 >= 0 && $12 == 1' "$work/af-stall.txt" | wc -l)
  rss_test_n=$(af_col af-stall.txt normal 7 | af_med); rss_test_l=$(af_col af-stall.txt long 7 | af_med)
  rss_alert_n=$(af_col af-stall.txt normal 8 | af_med); rss_alert_l=$(af_col af-stall.txt long 8 | af_med)
  hwm_n=$(af_col af-stall.txt normal 9 | af_worst); hwm_l=$(af_col af-stall.txt long 9 | af_worst)
  ten_3s_n=$(af_col af-ten.txt normal 2 | af_med); ten_3s_l=$(af_col af-ten.txt long 2 | af_med)
  ten_after_n=$(af_col af-ten.txt normal 3 | af_med); ten_after_l=$(af_col af-ten.txt long 3 | af_med)
  floor_3s=$(af_col af-ten.txt floor 2 | af_med); floor_after=$(af_col af-ten.txt floor 3 | af_med)
  local test_delta alert_delta d3_n d3_l da_n da_l box_verdict
  test_delta=$(af_diff "$rss_test_l" "$rss_test_n"); alert_delta=$(af_diff "$rss_alert_l" "$rss_alert_n")
  d3_n=$(af_diff "$ten_3s_n" "$floor_3s"); d3_l=$(af_diff "$ten_3s_l" "$floor_3s")
  da_n=$(af_diff "$ten_after_n" "$floor_after"); da_l=$(af_diff "$ten_after_l" "$floor_after")
  box_verdict=$(af_at_most "$box_worst" 1000)
  [ "$boxes_missing" = 0 ] && [ "$box_least" -ge 0 ] || box_verdict="missed ($boxes_missing runs without a box)"

  cat >"$out" <<MD
The program (\`swellguard-bench\`) runs from a folder of its own, as packaged, so that its
alarm file can be replaced: by its own 10 s file, or by a two-hour MP3 (a one-minute 880 Hz
tone encoded by \`lame -t\`, 96 kbit/s mono, 120 copies joined: ${long_mb} MB, ${long_min}
minutes by \`soxi\`). Runs: ${af_runs} of each file, alternating, under openbox. In each run the
program's poll is set to 5 s on the Settings page; the test button is pressed, then the drill
server revises PTWC's product and the alert's box comes with the next poll. GUI stalls are
measured from outside by \`bench/ping_stall\`: a \`_NET_WM_PING\` to the window every
100 ms, which Qt answers from its GUI thread; the longest delay of an answer (one still
unanswered at the end counts until then), over 10 s from 2.5 s before the test's press, and
over 20 s from 2.5 s before the drill's change until some 8 s after the box. The box is timed
from the drill server's log line for the poll that brought the change until \`xdotool\` finds
the box (each looked for every 10 ms or so, so the figure may be some tens of ms late).
Resident memory is \`VmRSS\` 4 s after the test's press and 8 s after the box, while each
sounds; the peak is \`VmHWM\` at the end of the run. "Ten alarms" is a new start of the
program: 3 s after its window shows, then its test button pressed ten times 0.3 s apart,
read some 8 s after the last press, beside the floor (\`bench/floor_window\`) read 3 s
after its window shows and 16 s later. Stalls and box delays are the worst of the runs,
memory the median. In ${first_looks} of the $((af_runs * 2)) runs the box was there at the first look, so
its figure there is the time one look takes (starting \`xdotool\`), an upper bound.

| figure | own 10 s file | two-hour file | target (two-hour file unless said) | verdict |
|---|---|---|---|---|
| longest GUI stall while the test button's alarm plays | $(af_row af-stall.txt 2 af_worst " ms") | at most 100 ms | $(af_at_most "$test_stall" 100) |
| median answer to a ping then | $(af_row af-stall.txt 3 af_med " ms") | | |
| longest GUI stall while an alert's alarm sounds (its box shown) | $(af_row af-stall.txt 4 af_worst " ms") | at most 100 ms | $(af_at_most "$alert_stall" 100) |
| median answer to a ping then | $(af_row af-stall.txt 5 af_med " ms") | | |
| the alert's box after the poll that brought it | $(af_row af-stall.txt 6 af_worst " ms") | within 1 s | ${box_verdict} |
| resident memory while the test sounds | $(af_mib "$rss_test_n") MiB | $(af_mib "$rss_test_l") MiB (${test_delta} MiB) | at most 32 MiB above the own file's | $(af_at_most "$test_delta" 32) |
| resident memory while the alert sounds | $(af_mib "$rss_alert_n") MiB | $(af_mib "$rss_alert_l") MiB (${alert_delta} MiB) | at most 32 MiB above the own file's | $(af_at_most "$alert_delta" 32) |
| peak resident memory of the run (the most of any run) | $(af_mib "$hwm_n") MiB | $(af_mib "$hwm_l") MiB | (reported) | |
| the test heard on the sink (least of the runs) | $(af_row af-stall.txt 10 af_least " s") | (reported) | |
| the alert heard on the sink, of a 24 s recording (least of the runs) | $(af_row af-stall.txt 11 af_least " s") | (reported) | |
| resident memory 3 s after start (floor $(af_mib "$floor_3s") MiB) | $(af_mib "$ten_3s_n") MiB (${d3_n} MiB) | $(af_mib "$ten_3s_l") MiB (${d3_l} MiB) | at most floor + 16 MiB (both files) | two-hour file $(af_at_most "$d3_l" 16), own file $(af_at_most "$d3_n" 16) |
| resident memory after ten alarms (floor $(af_mib "$floor_after") MiB) | $(af_mib "$ten_after_n") MiB (${da_n} MiB) | $(af_mib "$ten_after_l") MiB (${da_l} MiB) | (reported) | |
| ten alarms heard on the sink for (least of the runs) | $(af_row af-ten.txt 4 af_least " s") | (reported) | |

Commands: this section alone, \`BENCH_ONLY=alarm-file scripts/bench\` (\`ALARM_FILE_RUNS\`, 2,
runs of each file); the stall meter, \`build-bench/bench/ping_stall SECONDS WINDOW\` on the
window's X display (its window id, as \`xdotool search\` prints it), which prints the longest
answer, the median, the answers over 100 ms and the pings still unanswered at the end.

$(if [ -s "$work/af-notes.txt" ]; then echo "Waits that ran into their bounds:"; echo; cat "$work/af-notes.txt"
  else echo "No wait of this section ran into its bound."; fi)
MD
}
