# SPDX-License-Identifier: MIT
# Sourced by the KWin desktop tests: a private KWin Wayland session (virtual
# output, Xwayland for X11 programs) on a session bus of its own, the
# StatusNotifier tray a desktop without Plasma has (a watcher and a host on
# Xwayland), and what a test needs to read and drive windows there: KWin
# scripts stand in for the user's title-bar buttons and for reading the screen,
# D-Bus calls for the clicks a tray host makes.
SESSION_DESKTOP=kwin
. "$(dirname "${BASH_SOURCE[0]}")/session.sh"
need kwin_wayland Xwayland dbus-daemon gdbus python3 timeout
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  skip "qt6-wayland is not installed"

KWIN_SOCKET=swellguard-kwin

# kwin_start: KWin on a virtual 1920x1080 output with Xwayland; exports
# WAYLAND_DISPLAY and XWAYLAND_DISPLAY.
kwin_start() {
  session_bus_start
  # NOTE: the installed binary carries a file capability that a container
  # refuses to grant ("Operation not permitted"); a copy carries none.
  cp "$(command -v kwin_wayland)" "$SESSION_DIR/kwin_wayland"
  # Xwayland's socket directory, which no X server may have made yet.
  [ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
  spawn kwin "$SESSION_DIR/kwin_wayland" --virtual --xwayland --width 1920 --height 1080 \
    --socket "$KWIN_SOCKET"
  KWIN_PID=$LAST_PID
  export WAYLAND_DISPLAY=$KWIN_SOCKET
  wait_for 20 timeout -k 2 15 gdbus introspect --session --dest org.kde.KWin --object-path /Scripting ||
    fail "KWin did not start"
  local xwayland=""
  for _ in $(seq 100); do
    xwayland=$(ps -o args= --ppid "$KWIN_PID" | awk '$1 ~ /Xwayland$/ {print $2; exit}')
    [ -z "$xwayland" ] || break
    sleep 0.2
  done
  [ -n "$xwayland" ] || fail "KWin started no Xwayland"
  export XWAYLAND_DISPLAY=$xwayland
  unset DISPLAY
}

# kwin_script JS: runs JS as a KWin script and prints what it print()s.
kwin_script() {
  local file tag
  file=$(mktemp "$SESSION_DIR/script-XXXXXX.js") # also unique from a subshell
  tag=$(basename "$file" .js)
  printf 'function out(line) { print("%s " + line); }\n%s\nout("END");\n' "$tag" "$1" >"$file"
  timeout -k 2 15 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$file" "$tag" >/dev/null || fail "KWin refused a script"
  timeout -k 2 15 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.start >/dev/null
  wait_for 10 grep -q "$tag END" "$SESSION_DIR/kwin.log" || fail "KWin script did not run: $1"
  timeout -k 2 15 gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript "$tag" >/dev/null || true
  awk -v tag="$tag " 'index($0, tag) && !/ END$/ {print substr($0, index($0, tag) + length(tag))}' \
    "$SESSION_DIR/kwin.log"
}

# kwin_windows: one line per window KWin manages, "caption|minimised|active|x11".
kwin_windows() {
  kwin_script 'workspace.clientList().forEach(function (c) {
    out(c.caption + "|" + c.minimized + "|" + c.active + "|" + (c.windowId !== undefined && c.windowId > 0));
  });'
}

# window_state CAPTION: "minimised|active|x11" of the first window of that
# caption, or nothing where KWin shows no such window.
window_state() { kwin_windows | awk -F'|' -v c="$1" '$1 == c {print $2 "|" $3 "|" $4; exit}'; }
window_shown() { [ "$(window_state "$1" | cut -d'|' -f1)" = false ]; }
window_minimised() { [ "$(window_state "$1" | cut -d'|' -f1)" = true ]; }
window_gone() { [ -z "$(window_state "$1")" ]; }

# kwin_minimise CAPTION: what the title bar's minimise button does.
kwin_minimise() {
  kwin_script "workspace.clientList().forEach(function (c) {
    if (c.caption == \"$1\") c.minimized = true;
  });" >/dev/null
}

# start_program_on PLATFORM PROGRAM: runs PROGRAM natively on KWin (wayland)
# or on its Xwayland (xcb) until its window shows; sets APP.
start_program_on() {
  local display=""
  [ "$1" = wayland ] || display=$XWAYLAND_DISPLAY
  DISPLAY=$display QT_QPA_PLATFORM=$1 "$2" >"$SESSION_DIR/program-$1.log" 2>&1 &
  APP=$!
  SESSION_PIDS+=($APP)
  wait_for 20 window_shown Swellguard || fail "window did not appear on $1"
}

# start_sni_tray: a StatusNotifier watcher and a tray host showing its items,
# X11 programs both, on Xwayland.
start_sni_tray() {
  spawn sni-watcher env DISPLAY="$XWAYLAND_DISPLAY" status-notifier-watcher
  SNI_WATCHER_PID=$LAST_PID
  wait_for 10 sni_watcher_property IsStatusNotifierHostRegistered || fail "no StatusNotifier watcher"
  spawn sni-host env DISPLAY="$XWAYLAND_DISPLAY" GDK_BACKEND=x11 gtk-sni-tray-standalone
  SNI_HOST_PID=$LAST_PID
  wait_for 10 sh -c 'timeout -k 2 15 gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered | grep -q true' ||
    fail "the tray host did not register with the watcher"
}

# stop_sni_tray: the tray host and its watcher go away.
stop_sni_tray() {
  kill "$SNI_HOST_PID" "$SNI_WATCHER_PID" 2>/dev/null || true
  wait "$SNI_HOST_PID" "$SNI_WATCHER_PID" 2>/dev/null || true
}

# sni_watcher_property NAME: a property of the watcher, as gdbus prints it.
sni_watcher_property() {
  timeout -k 2 15 gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1"
}

# sni_items: the items the watcher lists, one "SERVICE PATH" a line.
sni_items() {
  sni_watcher_property RegisteredStatusNotifierItems | python3 -c '
import re, sys
for item in re.findall(r"'\''([^'\'']+)'\''", sys.stdin.read()):
    service, _, path = item.partition("/")
    print(service, "/" + path if path else "/StatusNotifierItem")'
}

# sni_items_of PID: the items whose service belongs to the process PID.
sni_items_of() {
  local service path owner
  while read -r service path; do
    owner=$(timeout -k 2 15 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$service" 2>/dev/null |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ "$owner" != "$1" ] || echo "$service $path"
  done < <(sni_items)
}

# sni_item_of PID: the first of them; fails where there is none.
sni_item_of() {
  local items
  items=$(sni_items_of "$1")
  [ -n "$items" ] && head -n1 <<<"$items"
}

# one_sni_item_of PID WHAT: the program shows one icon in the tray, not two.
one_sni_item_of() {
  local count
  sleep 0.5 # a second registration would have come by now
  count=$(sni_items_of "$1" | grep -c . || true)
  [ "$count" -eq 1 ] || fail "$2 has $count tray icons: $(sni_items_of "$1" | tr '\n' ' ')"
}

# sni_activate SERVICE PATH: what a tray host calls on a click on the icon.
sni_activate() {
  timeout -k 2 15 gdbus call --session --dest "$1" --object-path "$2" \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}

# sni_menu_click SERVICE PATH LABEL: what a tray host sends when the user
# chooses the item's menu entry LABEL.
sni_menu_click() {
  local menu id
  menu=$(timeout -k 2 15 gdbus call --session --dest "$1" --object-path "$2" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu |
    sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
  [ -n "$menu" ] || fail "the tray item offers no menu"
  id=$(timeout -k 2 15 gdbus call --session --dest "$1" --object-path "$menu" \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' '[]' | python3 -c '
import re, sys
for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", sys.stdin.read()):
    if re.search(r"'\''label'\'': <'\''" + re.escape(sys.argv[1]) + r"'\''>", props):
        print(item_id)
        break' "$3")
  [ -n "$id" ] || fail "the tray menu has no entry \"$3\""
  timeout -k 2 15 gdbus call --session --dest "$1" --object-path "$menu" \
    --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 'uint32 0' >/dev/null
}

# set_poll_seconds_a11y SECONDS: moves the Settings page's slider to SECONDS
# the way assistive technology does (AT-SPI's Value interface), for desktops
# where a test has no keyboard or mouse to drive it. The program must have
# been started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
set_poll_seconds_a11y() {
  atspi_walk set-slider "$1" || fail "could not set the poll slider through AT-SPI"
}
