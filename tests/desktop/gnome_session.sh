# SPDX-License-Identifier: MIT
# Sourced by the GNOME desktop tests after session.sh, in place of its
# session_start: a private GNOME Shell session, headless on Wayland with a
# 1920x1080 monitor, with its own session and system buses, PulseAudio null
# sink and home. A small extension in that home lets the test ask the shell
# about its windows and notifications (org.gnome.Shell.Eval), and inject
# input, as a user at the machine would give it.

need gnome-shell gdbus gsettings gjs dbus-daemon pulseaudio pactl python3
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null ||
  echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[ -e "$qt_plugins/platforms/libqwayland-generic.so" ] ||
  skip "Qt's Wayland platform plugin (qt6-wayland) is not installed"
unset DISPLAY WAYLAND_DISPLAY

GNOME_EXTENSION=eval-for-tests@swellguard.tremvale.org

# fail: also saves what the screen shows, where SWELLGUARD_FAIL_SHOT says.
fail() {
  echo "FAIL: $*" >&2
  [ -z "${SWELLGUARD_FAIL_SHOT:-}" ] || timeout 10 gnome-screenshot -f "$SWELLGUARD_FAIL_SHOT" 2>/dev/null || true
  exit 1
}

# gnome_start: the session. Sets WAYLAND_DISPLAY and QT_QPA_PLATFORM for the
# program; an X11 program runs on the shell's Xwayland.
gnome_start() {
  spawn sysbus dbus-daemon --session --nofork --nopidfile --print-address=1 \
    --address="unix:path=$SESSION_DIR/system_bus"
  wait_for 10 grep -q '^unix:' "$SESSION_DIR/sysbus.log" || fail "the system bus did not start"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SESSION_DIR/system_bus"
  spawn dbus dbus-daemon --session --nofork --nopidfile --print-address=1
  wait_for 10 grep -q '^unix:' "$SESSION_DIR/dbus.log" || fail "D-Bus session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(grep -m1 '^unix:' "$SESSION_DIR/dbus.log")
  export DBUS_SESSION_BUS_ADDRESS

  local extension="$HOME/.local/share/gnome-shell/extensions/$GNOME_EXTENSION"
  mkdir -p "$extension"
  cat >"$extension/metadata.json" <<EOF
{"uuid": "$GNOME_EXTENSION", "name": "Eval for tests", "description": "Unsafe mode for org.gnome.Shell.Eval", "shell-version": ["43"]}
EOF
  cat >"$extension/extension.js" <<'EOF'
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
EOF
  gsettings set org.gnome.shell enabled-extensions "['$GNOME_EXTENSION']"
  gsettings set org.gnome.shell disable-user-extensions false
  gsettings set org.gnome.desktop.notifications show-banners true

  spawn pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load="module-null-sink sink_name=swellguard_null" --load=module-native-protocol-unix
  wait_for 15 pactl info || fail "PulseAudio did not start"
  pactl set-default-sink swellguard_null

  spawn gnome-shell gnome-shell --headless --wayland --virtual-monitor 1920x1080
  wait_for 30 gnome_answers || fail "GNOME Shell did not start (or Eval does not answer)"
  # NOTE: Eval answers while the shell is still starting up; a hide asked
  # for before its start-up animation has opened the overview does nothing,
  # and the overview opens after it. Hide it once start-up is over, and ask
  # again until it is hidden.
  wait_for 30 gnome_started_up || fail "GNOME Shell did not finish starting up"
  # The shell starts in the overview; a user's first look is at the desktop.
  wait_for 10 gnome_hide_overview || fail "the overview stays open"
  export WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=wayland
}

# gnome_eval JS: the value of a JavaScript expression inside the shell, as
# text (a string as it is, anything else as JSON).
gnome_eval() {
  timeout -k 2 15 gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.gnome.Shell.Eval "$1" 2>/dev/null | python3 -c '
import ast, json, sys
text = sys.stdin.read().strip()
if not text.startswith("(true, "):
    sys.exit(1)
value = json.loads(ast.literal_eval(text[len("(true, "):-1]) or "null", strict=False)
print(value if isinstance(value, str) else json.dumps(value))'
}
gnome_answers() { [ "$(gnome_eval 1)" = 1 ]; }
gnome_started_up() { [ "$(gnome_eval 'imports.ui.main.layoutManager._startingUp')" = false ]; }
gnome_overview_hidden() { [ "$(gnome_eval 'imports.ui.main.overview.visible')" = false ]; }
# gnome_hide_overview: asks the shell to hide the overview, unless hidden;
# true once it is (it slides away for a moment first).
gnome_hide_overview() {
  gnome_overview_hidden && return 0
  gnome_eval 'imports.ui.main.overview.hide(); 1' >/dev/null
  sleep 0.3
  gnome_overview_hidden
}
# gnome_notifications_served: the shell's notification service holds
# org.freedesktop.Notifications on the session bus. Asked without starting
# anything: a notification sent before would start any other notification
# daemon installed, in its place.
gnome_notifications_served() {
  timeout -k 2 15 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null | grep -q true
}

# What the JavaScript of the helpers below shares.
GNOME_JS='
const windowsTitled = (title) => global.display.list_all_windows().filter(w => w.get_title() === title);
const describe = (w) => { const r = w.get_frame_rect(); return [
  w.minimized ? 1 : 0, w.showing_on_its_workspace() ? 1 : 0, w.has_focus() ? 1 : 0,
  w.get_transient_for() ? 1 : 0, w.demands_attention ? 1 : 0, r.x, r.y, r.width, r.height].join(" "); };
'

# window_count TITLE: how many windows the shell has with exactly this title.
window_count() { gnome_eval "$GNOME_JS windowsTitled($(printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))')).length"; }

# window_state TITLE: "MINIMIZED SHOWING FOCUSED TRANSIENT DEMANDS_ATTENTION
# X Y W H" (flags 0 or 1, the frame in pixels) of the first window with
# exactly this title, or nothing.
window_state() {
  gnome_eval "$GNOME_JS (() => { const w = windowsTitled($(printf '%s' "$1" |
    python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'))[0]; return w ? describe(w) : ''; })()"
}

# gnome_window TITLE ACTION: calls a method of that window in the shell
# (minimize, activate...) as the user would from the shell's own controls.
gnome_window() {
  gnome_eval "$GNOME_JS windowsTitled('$1').forEach(w => w.$2(global.get_current_time())); 1" >/dev/null
}

# Input through the shell's virtual devices, as from a keyboard and mouse.
GNOME_INPUT_JS='
const {Clutter, GLib} = imports.gi;
if (!global._swellguard_input) {
  const seat = Clutter.get_default_backend().get_default_seat();
  global._swellguard_input = {
    keyboard: seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE),
    pointer: seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE),
  };
}
const {keyboard, pointer} = global._swellguard_input;
const now = () => GLib.get_monotonic_time();
'
# gnome_click X Y: a left click at a point of the screen.
gnome_click() {
  gnome_eval "$GNOME_INPUT_JS
pointer.notify_absolute_motion(now(), $1, $2);
pointer.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.PRESSED);
pointer.notify_button(now(), Clutter.BUTTON_PRIMARY, Clutter.ButtonState.RELEASED); 1" >/dev/null
}
# gnome_keys CODE...: key presses by Linux key code (input-event-codes.h:
# 1 Esc, 15 Tab, 28 Return, 102 Home, 103 Up, 108 Down).
gnome_keys() {
  local codes
  codes=$(IFS=,; echo "$*")
  gnome_eval "$GNOME_INPUT_JS
for (const code of [$codes]) {
  keyboard.notify_key(now(), code, Clutter.KeyState.PRESSED);
  keyboard.notify_key(now(), code, Clutter.KeyState.RELEASED);
} 1" >/dev/null
}

# notification_titled TITLE: the first notification the shell holds with
# this title, as JSON: its source's title, its title, body and urgency (3 is
# critical in the shell), or nothing.
notification_titled() {
  gnome_eval "(() => { for (const s of imports.ui.main.messageTray.getSources())
    for (const n of s.notifications) if (n.title === '$1')
      return JSON.stringify({source: s.title, title: n.title, body: n.bannerBodyText, urgency: n.urgency});
    return ''; })()"
}

# gnome_activate_notification TITLE: a click on that notification.
gnome_activate_notification() {
  gnome_eval "(() => { for (const s of imports.ui.main.messageTray.getSources())
    for (const n of s.notifications) if (n.title === '$1') { n.activate(); return 1; }
    return 0; })()"
}

# text_width TEXT PIXELS: how wide TEXT is in the desktop's sans-serif font
# (the one Qt uses here) at that pixel size, measured by the shell's Pango.
text_width() {
  gnome_eval "Math.ceil(new imports.gi.Clutter.Text({text: '$1', font_name: 'Sans ${2}px'}).get_preferred_width(-1)[1])"
}

# install_desktop_entry PROGRAM SOURCE_DIR: the program's desktop entry in the private
# home, as its package installs it, so the shell knows it by name.
install_desktop_entry() {
  mkdir -p "$HOME/.local/share/applications"
  sed -e "s|^Exec=.*|Exec=$1|" -e '/^Path=/d' "$2/packaging/org.tremvale.Swellguard.desktop.in" \
    >"$HOME/.local/share/applications/org.tremvale.Swellguard.desktop"
}

# gnome_placed TITLE: that window is on screen, not minimised, with a frame
# the shell has placed. Just mapped, a window shows for a moment with an
# empty frame at 0,0, before the shell places it and decides its focus.
gnome_placed() {
  local m s w h
  read -r m s _ _ _ _ _ w h < <(window_state "$1")
  [ "$m$s" = 01 ] && [ "${w:-0}" -gt 0 ] && [ "${h:-0}" -gt 0 ]
}
gnome_focused() { local f; read -r _ _ f _ < <(window_state "$1"); [ "$f" = 1 ]; }
# gnome_focus TITLE: activates that window unless it has the focus; true once
# it has (for wait_for, which asks again).
gnome_focus() {
  gnome_focused "$1" && return 0
  gnome_window "$1" activate
  sleep 0.2
  gnome_focused "$1"
}

# gnome_start_program PROGRAM: runs it natively on Wayland (in the current
# directory) until the shell has its window, placed; sets APP (the pid).
gnome_start_program() {
  "$1" >"$SESSION_DIR/program.log" 2>&1 &
  APP=$!
  SESSION_PIDS+=($APP)
  wait_for 20 gnome_has_dashboard || fail "window did not appear"
  wait_for 10 gnome_placed Swellguard || fail "the shell did not place the dashboard: $(window_state Swellguard)"
}
gnome_has_dashboard() { [ "$(window_count Swellguard)" = 1 ]; }

# gnome_set_poll_seconds: the dashboard's poll interval to its minimum, 5 s,
# through its Settings page: a click on the sidebar, then the keyboard, with
# the dashboard focused.
# NOTE: the short sleeps give the program time to take the input; nothing
# outside it shows when it has. gnome_poll_every_5s checks the result.
gnome_set_poll_seconds() {
  local x y
  wait_for 10 gnome_placed Swellguard || fail "the dashboard is not on screen: $(window_state Swellguard)"
  wait_for 10 gnome_focus Swellguard || fail "the dashboard does not take the focus: $(window_state Swellguard)"
  read -r _ _ _ _ _ x y _ _ < <(window_state Swellguard)
  gnome_click $((x + 60)) $((y + 46)) # the sidebar's first row, below the title bar
  sleep 0.3
  gnome_keys 102 108 108 108 108 # Home, then Down to Settings
  sleep 0.3
  gnome_keys 15 102 # Tab to the slider, Home: its minimum
  sleep 0.3
}

# drill_served KEY: how many times the drill server has served KEY's feed.
drill_served() { grep -c "^served $1 " "$SESSION_DIR/drill.log" || true; }
drill_served_more() { [ "$(drill_served "$1")" -gt "$2" ]; }

# gnome_poll_every_5s KEY: sets the poll interval to 5 s, and sets it again
# until the drill server is asked for KEY's feed once more within a few
# seconds (the next poll comes at most 5 s after the last one, rather than
# minutes later). The first poll, at the program's start, is waited for.
gnome_poll_every_5s() {
  local attempt before
  wait_for 20 drill_served_more "$1" 0 || return 1
  for attempt in 1 2 3; do
    before=$(drill_served "$1")
    gnome_set_poll_seconds
    wait_for 10 drill_served_more "$1" "$before" && return 0
    echo "# the poll interval is not 5 s after attempt $attempt: setting it again" >&2
  done
  return 1
}
