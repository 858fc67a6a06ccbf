#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Xfce, whose panel's tray is an XEmbed tray and a StatusNotifier host at
# once. With the panel started after the program (as when it comes up late at
# login), the icon is in the tray within a second of the panel's start, and
# there is one icon, not one of each kind; a minimise right after the panel
# starts never hides the window while no icon is there to bring it back.
# With the panel there first, again one icon.
# Usage: xfce_late_panel.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
SESSION_DESKTOP=xfce
. "$(dirname "$0")/session.sh"
need Xvfb xfwm4 xfce4-panel dbus-daemon pulseaudio pactl xdotool xprop xwininfo gdbus python3 bc timeout
name=$(basename "$program")

# A panel across the top holding the tray alone, so the panel never asks how
# to set itself up.
conf=$HOME/.config/xfce4/xfconf/xfce-perchannel-xml
mkdir -p "$conf"
cat >"$conf/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

SESSION_WM=0 SESSION_TRAY=0 session_start
spawn xfwm4 xfwm4 --replace --compositor=off
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q window' || fail "xfwm4 did not start"
start_drill "$port" "$tls"
cd "$source" # the tray icon is loaded relative to the working directory

# xembed_icons: the program's windows embedded in the panel, one a line.
xembed_icons() {
  xwininfo -root -tree | python3 -c '
import sys
panel_depth = None
for line in sys.stdin:
    depth = len(line) - len(line.lstrip())
    if panel_depth is not None and depth <= panel_depth:
        panel_depth = None
    if panel_depth is None and "(\"xfce4-panel\"" in line:
        panel_depth = depth
    elif panel_depth is not None and "(\"%s\"" % sys.argv[1] in line:
        print(line.split()[0])' "$name"
}
# sni_icons: the program's items the panel's StatusNotifier watcher holds,
# whether named by a well-known name or by the connection's own.
sni_icons() {
  local item service owner
  for item in $(timeout -k 2 15 gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | grep -o "'[^']*'" | tr -d "'"); do
    service=${item%%/*}
    owner=$(timeout -k 2 15 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$service" 2>/dev/null |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ "$owner" != "$APP" ] || echo "$item"
  done
}
icon_count() { echo $(($(xembed_icons | grep -c . || true) + $(sni_icons | grep -c . || true))); }
has_icon() { [ "$(icon_count)" -ge 1 ]; }
window_hidden() { [ "$(wm_state "$WIN")" = Withdrawn ]; }
now() { date +%s.%N; }
since() { printf '%.2f' "$(echo "$(now) - $1" | bc)"; }

start_panel() {
  spawn panel xfce4-panel
  PANEL_PID=$LAST_PID
}
stop_panel() {
  kill "$PANEL_PID" 2>/dev/null || true
  wait "$PANEL_PID" 2>/dev/null || true
  wait_for 10 sh -c '! xwininfo -root -tree | grep -q "(\"xfce4-panel\""' || fail "the panel did not go"
}

# --- the panel after the program
start_program "$program"
sleep "${XFCE_PANEL_DELAY:-5}"
[ "$(icon_count)" = 0 ] || fail "an icon before any panel ran"
started=$(now)
start_panel
xdotool windowminimize "$WIN" # at once, the icon not there yet
icon_at="" hidden_at=""
deadline=$((SECONDS + 10))
while [ "$SECONDS" -lt "$deadline" ] && { [ -z "$icon_at" ] || [ -z "$hidden_at" ]; }; do
  [ -n "$icon_at" ] || ! has_icon || icon_at=$(since "$started")
  if [ -z "$hidden_at" ] && window_hidden; then
    hidden_at=$(since "$started")
    [ -n "$icon_at" ] || has_icon || fail "minimising hid the window $hidden_at s after the panel's start, with no icon in the tray"
    [ -n "$icon_at" ] || icon_at=$hidden_at
  fi
  # A window minimised before the icon was there stays minimised, and is
  # brought back as from a task bar.
  [ -n "$hidden_at" ] || [ -z "$icon_at" ] || [ "$(wm_state "$WIN")" != Iconic ] || break
  sleep 0.05
done
[ -n "$icon_at" ] || fail "no icon in the tray 10 s after the panel's start"
echo "icon in the tray $icon_at s after the panel's start; window ${hidden_at:+hidden at $hidden_at s}${hidden_at:-$(wm_state "$WIN")}"
[ "$(echo "$icon_at <= 1" | bc)" = 1 ] || fail "the icon took $icon_at s after the panel's start"
pass "with the panel started after the program, the icon is in the tray $icon_at s after the panel's start"
sleep 2 # a second icon, of the other kind, would be there by now
count=$(icon_count)
[ "$count" = 1 ] ||
  fail "$count icons in the tray: XEmbed $(xembed_icons | tr '\n' ' '), StatusNotifier $(sni_icons | tr '\n' ' ')"
pass "one icon in the panel's tray ($( [ -n "$(xembed_icons)" ] && echo XEmbed || echo StatusNotifier))"
if [ "$(wm_state "$WIN")" = Iconic ]; then
  pass "minimised before the icon was there, the window stayed minimised, not hidden"
  xdotool windowactivate --sync "$WIN"
  window_normal() { [ "$(wm_state "$WIN")" = Normal ]; }
  wait_for 5 window_normal || fail "the minimised window did not come back: $(wm_state "$WIN")"
  sleep 0.5 # the program has seen it back
  xdotool windowminimize "$WIN"
  wait_for 5 window_hidden ||
    fail "with the icon there, a minimise did not hide the window: $(wm_state "$WIN")"
fi
pass "with the icon there, minimising hides the window in the tray"
icon=$(xembed_icons | head -n1)
[ -n "$icon" ] || fail "no XEmbed icon to click"
read -r ix iy < <(window_origin "$icon")
xdotool mousemove $((ix + 8)) $((iy + 8)) click 1
wait_for 5 sh -c "xwininfo -id $WIN | grep -q IsViewable" || fail "a click on the icon did not bring the window back"
[ "$(wm_state "$WIN")" = Normal ] || fail "the window came back $(wm_state "$WIN")"
pass "a click on the icon brings the window back"
kill "$APP"
wait "$APP" 2>/dev/null || true

# --- the panel before the program
stop_panel
start_panel
wait_for 10 sh -c 'xprop -root | grep -q "^_NET_SYSTEM_TRAY_S0\|_NET_SYSTEM_TRAY_ORIENTATION"; xwininfo -root -tree | grep -q "(\"xfce4-panel\""' ||
  fail "the panel did not come back"
sleep 1 # its tray and its StatusNotifier host are up
start_program "$program"
wait_for 10 has_icon || fail "no icon with the panel there first"
sleep 2
count=$(icon_count)
[ "$count" = 1 ] ||
  fail "$count icons in the tray: XEmbed $(xembed_icons | tr '\n' ' '), StatusNotifier $(sni_icons | tr '\n' ' ')"
pass "with the panel there first, one icon in its tray ($( [ -n "$(xembed_icons)" ] && echo XEmbed || echo StatusNotifier))"
summary
