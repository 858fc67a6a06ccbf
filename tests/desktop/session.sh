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
  for pid in "${SESSION_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.3
  for pid in "${SESSION_PIDS[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  if [ "$status" -ne 0 ]; then
    echo "--- session logs ($SESSION_DIR) ---"
    for f in "$SESSION_DIR"/*.log; do echo "== $f"; tail -n 30 "$f"; done
  fi
  rm -rf "$SESSION_DIR"
  exit "$status"
}
trap session_stop EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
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

session_start() {
  exec 3>"$SESSION_DIR/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$SESSION_DIR/xvfb.log" 2>&1 &
  SESSION_PIDS+=($!)
  exec 3>&-
  wait_for 10 test -s "$SESSION_DIR/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
  wait_for 10 xdotool getdisplaygeometry || fail "X display $DISPLAY not answering"

  spawn openbox openbox --sm-disable
  wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "openbox did not start"
  spawn trayer trayer --edge top --align right --widthtype pixel --width 200 \
    --heighttype pixel --height 32 --SetDockType true --transparent false
  wait_for 10 sh -c 'xwininfo -root -tree | grep -q "\"panel\""' || fail "trayer did not start"

  spawn pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=swellguard_null" --load=module-native-protocol-unix
  wait_for 15 pactl info || fail "PulseAudio did not start"
  pactl set-default-sink swellguard_null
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
record_sink() { timeout "$1" parec -d swellguard_null.monitor --file-format=wav "$2" || true; }

# Peak amplitude of a recording (0 to 1).
peak_of() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}'; }

# Seconds of sound (above 2 % of full scale) in a recording.
sounding_seconds() {
  sox "$1" -n silence 1 0.05 2% reverse silence 1 0.05 2% reverse stat 2>&1 |
    awk '/Length \(seconds\)/{print $3}'
}

has_window() { [ -n "$(window_named "$1")" ]; }
has_no_window() { [ -z "$(window_named "$1")" ]; }
has_tray_icon() { [ -n "$(tray_icon_of "$1")" ]; }
