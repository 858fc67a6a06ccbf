# SPDX-License-Identifier: MIT
# Sourced by the desktop tests: starts a private desktop session (Xvfb, the
# openbox window manager, the trayer system tray, PulseAudio with a null sink)
# and stops everything it started when the test exits.
set -euo pipefail

SESSION_DIR=$(mktemp -d /tmp/swellguard-desktop.XXXXXX)
SESSION_PIDS=()
export XDG_RUNTIME_DIR="$SESSION_DIR/runtime"
export HOME="$SESSION_DIR/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

session_stop() {
  local status=$?
  local pid _
  for pid in "${SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 30); do
    any_alive "${SESSION_PIDS[@]}" || break
    sleep 0.1
  done
  for pid in "${SESSION_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    echo "--- session logs ($SESSION_DIR) ---"
    for f in "$SESSION_DIR"/*.log; do [ -e "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done
  fi
  rm -rf "$SESSION_DIR"
  exit "$status"
}
trap session_stop EXIT

# any_alive PID...: true while one of them still runs.
any_alive() {
  local pid
  for pid in "$@"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}

# skip WHY: the test cannot run on this machine (status 77, which CTest
# reports as skipped). Where scripts/setup has installed everything the suite
# needs (scripts/test sets SWELLGUARD_NO_SKIP=1), a skip is a fault of that
# setup and fails the test instead.
skip() {
  if [ "${SWELLGUARD_NO_SKIP:-0}" = 1 ]; then
    echo "FAIL: the test would be skipped ($*), yet scripts/setup has run" >&2
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

# need TOOL...: a machine without a tool the test needs skips the test
# rather than fail it (see skip).
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
  done
}

# bounded SECONDS WHAT COMMAND...: runs COMMAND for at most SECONDS, and says
# on stderr when it was stopped there; its status is COMMAND's (124 when
# stopped). For every helper that waits on another program (the clipboard,
# D-Bus peers), so that no test waits past its own limits.
bounded() {
  local limit=$1 what=$2 status=0; shift 2
  timeout -k 2 "$limit" "$@" || status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || echo "note: $what ran into its $limit s limit" >&2
  return "$status"
}
# What every desktop session and its helpers use. A session on another
# desktop (kwin_session.sh) names its own tools and sets SESSION_DESKTOP.
[ -n "${SESSION_DESKTOP:-}" ] ||
  need Xvfb openbox trayer dbus-daemon pulseaudio pactl xdotool xprop xwininfo import identify \
    xclip python3 timeout

fail() {
  echo "FAIL: $*" >&2
  [ -z "${DISPLAY:-}" ] || import -window root "${SWELLGUARD_FAIL_SHOT:-$SESSION_DIR/failure.png}" 2>/dev/null || true
  exit 1
}
PASSED=0
pass() { PASSED=$((PASSED + 1)); echo "ok - $*"; }
# The closing line: every check failed fatally, so reaching it means all passed.
summary() { echo "$PASSED passed, 0 failed"; }

# wait_for SECONDS COMMAND...: retries COMMAND until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# spawn NAME COMMAND...: starts COMMAND in the background, logged to NAME.log.
spawn() {
  local name=$1; shift
  "$@" >"$SESSION_DIR/$name.log" 2>&1 &
  SESSION_PIDS+=($!)
  LAST_PID=$!
}

# session_bus_start: a D-Bus session bus of the session's own, as a desktop
# login has.
session_bus_start() {
  spawn dbus dbus-daemon --session --nofork --nopidfile --print-address=1
  wait_for 10 grep -q '^unix:' "$SESSION_DIR/dbus.log" || fail "D-Bus session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$SESSION_DIR/dbus.log")
  export DBUS_SESSION_BUS_ADDRESS
}

# session_start: the desktop. SESSION_SCREEN (default 1920x1080x24) sizes the
# screen; SESSION_TRAY=0 leaves out the tray host (start_tray starts it later),
# SESSION_WM=0 the window manager (start_wm). The session has a D-Bus session
# bus of its own, as a desktop login has, unless SESSION_BUS=0.
session_start() {
  [ "${SESSION_BUS:-1}" = 0 ] || session_bus_start

  exec 3>"$SESSION_DIR/display"
  Xvfb -displayfd 3 -screen 0 "${SESSION_SCREEN:-1920x1080x24}" -nolisten tcp -noreset >"$SESSION_DIR/xvfb.log" 2>&1 &
  SESSION_PIDS+=($!)
  exec 3>&-
  wait_for 10 test -s "$SESSION_DIR/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
  wait_for 10 xdotool getdisplaygeometry || fail "X display $DISPLAY not answering"

  [ "${SESSION_WM:-1}" = 0 ] || start_wm
  [ "${SESSION_TRAY:-1}" = 0 ] || start_tray

  [ "${SESSION_PULSE:-1}" = 0 ] || start_pulse
}

# start_pulse: the session's PulseAudio with its null sink as the default
# output; PULSE_PID is its pid. (SESSION_PULSE=0 leaves it to the test.)
start_pulse() {
  spawn pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=swellguard_null" --load=module-native-protocol-unix
  PULSE_PID=$LAST_PID
  wait_for 15 pactl info || fail "PulseAudio did not start"
  pactl set-default-sink swellguard_null
}

# stop_pulse: ends the session's PulseAudio, as a crash of the sound server
# would (SIGKILL), and waits until it is gone.
stop_pulse() {
  kill -9 "$PULSE_PID" 2>/dev/null || true
  wait "$PULSE_PID" 2>/dev/null || true
  ! pactl info >/dev/null 2>&1 || fail "PulseAudio still answers after it was killed"
}

# start_wm: the openbox window manager.
start_wm() {
  spawn openbox openbox --sm-disable
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "openbox did not start"
}

# start_tray: the trayer system tray host, at the top right.
start_tray() {
  spawn trayer trayer --edge top --align right --widthtype pixel --width 200 \
    --heighttype pixel --height 32 --SetDockType true --transparent false
  wait_for 10 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' || fail "trayer did not start"
}

# Absolute position of a window: "X Y".
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'
}

# The first top-level window whose title is exactly $1.
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | awk 'NR == 1' || true; }

# The program's icon inside the tray host's panel.
tray_icon_of() {
  xwininfo -root -tree | awk -v cls="\"$1\"" '/"panel"/{p=1} p && !found && index($0, cls) {print $1; found=1}'
}

# Records the null sink for $1 seconds into $2 (WAV).
record_sink() { timeout "$1" parec -d swellguard_null.monitor --latency-msec=20 --file-format=wav "$2" || true; }

# Peak amplitude of a recording (0 to 1).
peak_of() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}'; }

# Seconds of sound (above 2 % of full scale) in a recording.
sounding_seconds() {
  sox "$1" -n silence 1 0.05 2% reverse silence 1 0.05 2% reverse stat 2>&1 |
    awk '/Length \(seconds\)/{print $3}'
}

# sound_starts FILE: the moments (seconds into the recording) where sound
# begins after at least 0.3 s of silence, one a line, to the millisecond
# (5 ms windows above 2 % of full scale).
sound_starts() {
  sox "$1" -c 1 -t dat - 2>/dev/null | awk -v window="$(($(soxi -r "$1") / 200))" '
    /^;/ { next }
    { v = $2 < 0 ? -$2 : $2; if (v > peak) peak = v; if (!start) start = $1 }
    ++n == window {
      if (peak >= 0.02) { if (quiet >= 60 || !heard) printf "%.3f\n", start; heard = 1; quiet = 0 }
      else quiet++
      n = 0; peak = 0; start = 0
    }'
}

# now_ns: the wall clock, in nanoseconds.
now_ns() { date +%s%N; }

# click_open: a low-latency client of the sound server (pacat, 10 ms) kept
# open on file descriptor 7; click_now then writes a 30 ms tone through it
# and sets CLICK_NS to the moment it was written. A click in a recording ties
# the recording's time to the wall clock (give pacat a second to connect).
click_open() {
  CLICK_TONE="$SESSION_DIR/click.raw"
  sox -n -r 44100 -c 1 -b 16 -e signed-integer -t raw "$CLICK_TONE" synth 0.03 sine 1000 vol 0.8
  exec 7> >(exec pacat -d swellguard_null --raw --format=s16le --rate=44100 --channels=1 \
    --latency-msec=10)
  sleep 1
}
click_now() { CLICK_NS=$(now_ns); cat "$CLICK_TONE" >&7; }
click_close() { exec 7>&-; }

has_window() { [ -n "$(window_named "$1")" ]; }
has_no_window() { [ -z "$(window_named "$1")" ]; }
has_tray_icon() { [ -n "$(tray_icon_of "$1")" ]; }

# start_drill PORT TLS_DIR [ARGS...]: the drill server on 127.0.0.1:PORT.
start_drill() {
  local port=$1 tls=$2; shift 2
  spawn drill "$DRILL_SERVER" --port "$port" --cert "$tls/server.pem" --key "$tls/server.key" "$@"
  DRILL_PID=$LAST_PID
  wait_for 10 grep -q "drill server on" "$SESSION_DIR/drill.log" || fail "drill server did not start"
}

# drill_advance_to STEP: moves a drill started with --advance signal on, one
# step at a time (signals sent together would merge).
drill_advance_to() {
  local step
  for step in $(seq "$(( $(grep -c '^advanced to step' "$SESSION_DIR/drill.log" || true) + 1 ))" "$1"); do
    kill -USR1 "$DRILL_PID"
    wait_for 5 grep -q "advanced to step $step" "$SESSION_DIR/drill.log" || fail "drill did not advance"
  done
}

# start_program PROGRAM [ARGS...]: runs it (in the current directory) until
# its window shows; sets APP (the pid), WIN (the window) and WX, WY (its
# origin).
start_program() {
  "$@" >"$SESSION_DIR/program.log" 2>&1 &
  APP=$!
  SESSION_PIDS+=($APP)
  wait_for 20 has_window Swellguard || fail "window did not appear"
  WIN=$(window_named Swellguard)
  read -r WX WY < <(window_origin "$WIN")
}

# select_row N: selects sidebar row N (0 Live Feed ... 4 Settings, 5 About).
# NOTE: the short sleeps here and in set_poll_seconds give the program time
# to take the keys; nothing outside it shows when it has. Whatever reads the
# result afterwards waits on what it reads.
select_row() {
  xdotool windowactivate --sync "$WIN"
  xdotool mousemove $((WX + 60)) $((WY + 15)) click 1
  sleep 0.2
  xdotool key Home
  local _
  for _ in $(seq "$1"); do xdotool key Down; done
  sleep 0.3
}

# set_poll_seconds [SECONDS]: the Settings page's slider to its minimum, 5
# (or SECONDS, moved up from it with the arrow key); leaves the keyboard
# focus on the slider.
set_poll_seconds() {
  local _
  select_row 4
  xdotool key Tab Home
  for _ in $(seq 6 "${1:-5}"); do xdotool key Right; done
  sleep 0.2
}

# atspi_walk labels | set-slider VALUE | check-box NAME | toggle NAME: reads or
# drives the program's window through AT-SPI, as assistive technology does,
# with gdbus alone (see atspi_walk.py). The program must have been started with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, on a session with the accessibility bus.
atspi_walk() {
  local bus
  bus=$(bounded 15 "asking for the accessibility bus" gdbus call --session --dest org.a11y.Bus \
    --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress | sed -n "s/^('\(.*\)',)$/\1/p")
  [ -n "$bus" ] || fail "no accessibility bus"
  A11Y_BUS=$bus bounded 60 "the AT-SPI walk" python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_walk.py" "$@"
}

# expect_start_ends PID WHAT: a start that hands over (PID) ends within 10 s
# with status 0.
expect_start_ends() {
  local pid=$1 _ status
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "$2 keeps running"
  wait "$pid" && status=0 || status=$?
  [ "$status" -eq 0 ] || fail "$2 ended with status $status"
}

# close_by_window_manager WINDOW: Alt+F4 to WINDOW, the window manager's
# close, pressed again while the window is still mapped 5 s later (longer
# than the program's own close takes), as a user would. NOTE: now and then
# the key never reaches openbox's binding: the program is found idle in its
# event loop, its poller still running and the window mapped and focused.
close_by_window_manager() {
  local try
  for try in 1 2 3; do
    bounded 10 "activating the window to close it" xdotool windowactivate --sync "$1" key alt+F4 || true
    wait_for 5 sh -c "! xwininfo -id '$1' 2>/dev/null | grep -q IsViewable" && return 0
    kill -0 "$APP" 2>/dev/null || return 0
    echo "note: window $1 still mapped 5 s after Alt+F4 (press $try)" >&2
  done
}

# describe_stuck_program: what a program that outlived its close was doing:
# every thread's stack, and whether its window was still there and mapped
# (did the close reach it at all?). Written to stderr, into the test's log.
describe_stuck_program() {
  local w
  {
    echo "--- the program (pid $APP) is still running; its threads:"
    timeout -k 2 30 gdb -p "$APP" -batch -ex 'thread apply all bt' 2>&1 || echo "(gdb ended with status $?)"
    for w in $(xdotool search --pid "$APP" 2>/dev/null); do
      echo "--- window $w:"
      timeout -k 1 5 xwininfo -id "$w" 2>&1 | grep -E 'xwininfo:|Map State|geometry' || true
      timeout -k 1 5 xprop -id "$w" WM_NAME _NET_WM_STATE WM_STATE _NET_WM_PID 2>&1 || true
    done
    echo "--- focused window: $(timeout -k 1 5 xdotool getwindowfocus getwindowname 2>&1 || true)"
  } >&2
}

# expect_exit WHAT: the program ends within 10 s with status 0.
expect_exit() {
  local _ status
  for _ in $(seq 50); do kill -0 "$APP" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$APP" 2>/dev/null; then
    describe_stuck_program
    fail "$1 did not end the program"
  fi
  wait "$APP" && status=0 || status=$?
  [ "$status" -eq 0 ] || fail "$1 ended the program with status $status"
}

# close_alert_box: Return in the topmost "TSUNAMI PRODUCT UPDATE" box.
close_alert_box() {
  xdotool windowactivate --sync "$(window_named 'TSUNAMI PRODUCT UPDATE')" key Return
  wait_for 5 has_no_window 'TSUNAMI PRODUCT UPDATE' || fail "box did not close on Return"
}

# copy_page_text: a click into the page on screen, Ctrl+A and Ctrl+C; true
# once the clipboard holds something.
copy_page_text() {
  xdotool mousemove $((WX + 600)) $((WY + 500)) click 1
  xdotool key ctrl+a ctrl+c
  local _
  for _ in 1 2 3 4 5; do
    [ -n "$(timeout -k 1 2 xclip -o -selection clipboard 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}

# page_text ROW: selects a sidebar row and prints its page's text, copied
# through the clipboard as a user would.
page_text() {
  select_row "$1"
  # NOTE: xclip stays in the background to serve what it was given, and
  # would hold the output of a $( ... ) around page_text open until another
  # program takes the clipboard: its own output goes nowhere.
  printf '' | bounded 5 "emptying the clipboard" xclip -selection clipboard >/dev/null 2>&1 ||
    true # empty, so the copy can be waited for
  # A click and keys that reach the page before it is on screen (a loaded
  # machine) copy nothing: the copy is made again until something is copied.
  wait_for 10 copy_page_text || fail "nothing copied from row $1"
  bounded 5 "reading the clipboard" xclip -o -selection clipboard
}

# wm_state WINDOW: Normal, Iconic or Withdrawn, as the window manager keeps it.
wm_state() {
  xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/{print $3; found=1} END{if (!found) print "Withdrawn"}'
}

# in_client_list WINDOW: the window manager lists it (task bars, Alt+Tab).
in_client_list() {
  xprop -root _NET_CLIENT_LIST | tr ', ' '\n\n' | grep -qix "$(printf '0x%x' "$1")"
}

# frame_on_screen WINDOW: the window with its frame (title bar, borders) lies
# wholly on the screen; prints the frame as X Y W H and the screen's size.
frame_on_screen() {
  local x y w h l r t b sw sh
  read -r x y < <(window_origin "$1")
  w=$(xwininfo -id "$1" | awk '/^  Width:/{print $2}')
  h=$(xwininfo -id "$1" | awk '/^  Height:/{print $2}')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  read -r sw sh < <(xdotool getdisplaygeometry)
  echo "frame $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b)) on ${sw}x${sh}"
  [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] && [ $((x + w + r)) -le "$sw" ] && [ $((y + h + b)) -le "$sh" ]
}

# colours_of WINDOW: how many colours a screenshot of it holds (1: empty).
colours_of() { import -window "$1" png:- 2>/dev/null | identify -format '%k' - 2>/dev/null; }

# Visible top-level windows of the program (its window, boxes, menus).
program_windows() { xdotool search --onlyvisible --pid "$APP" 2>/dev/null | wc -l; }

# open_tray_menu X Y: right-click on the tray icon at X,Y and wait for the
# menu to be mapped.
open_tray_menu() {
  local before
  before=$(program_windows)
  xdotool mousemove $(($1 + 8)) $(($2 + 8)) click 3
  wait_for 5 sh -c "[ \$(xdotool search --onlyvisible --pid $APP 2>/dev/null | wc -l) -gt $before ]" ||
    fail "the tray menu did not open"
}
