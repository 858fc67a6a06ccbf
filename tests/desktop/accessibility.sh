#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader learns of the program, read over AT-SPI as Orca reads
# it, on a private X desktop with an accessibility bus of its own: the
# dashboard is a frame named "Swellguard"; the sidebar list, the poll slider
# (with its label as its label) and every page have names, each page its
# sidebar row's; the sound toggle is labelled and described by the line
# beside it, and a press announces the new description; a page filled with a
# bulletin has its caret at its start; the program is one application to assistive technology,
# also with Qt's GTK platform theme (GNOME's and Xfce's) where that is
# installed; a feed that goes failing, then stale, and back is announced as
# a notification, once per change, and so is the default sound output
# muted and unmuted (the alarm could not be heard); the product alert is a
# modal alert with the focus on its OK button.
# With "gnome" after the usual arguments, the same on GNOME Shell (headless,
# Wayland), the program a native Wayland client, on the shell's own
# accessibility bus.
# Usage: accessibility.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT [gnome]
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5 desktop=${6:-x11}
. "$(dirname "$0")/session.sh"
[ "$desktop" != gnome ] || . "$(dirname "$0")/gnome_session.sh"

need gdbus pgrep
bus_launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$bus_launcher" ] || skip "at-spi-bus-launcher (at-spi2-core) is not installed"
# pyatspi is Debian's, for the system's Python (not another one on PATH).
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import pyatspi' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || skip "pyatspi (python3-pyatspi) is not installed"

# The AT-SPI side, as a screen reader sees it.
cat >"$SESSION_DIR/atspi.py" <<'PY'
import json, sys
import pyatspi

def apps_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                found.append(app)
        except Exception:
            pass
    return found

def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)

def describe(node):
    states = node.getState()
    labelled_by = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labelled_by += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    found = {"role": node.getRoleName(), "name": node.name,
             "description": node.description,
             "modal": states.contains(pyatspi.STATE_MODAL),
             "focused": states.contains(pyatspi.STATE_FOCUSED),
             "labelled_by": labelled_by}
    if node.getRole() == pyatspi.ROLE_TEXT:
        text = node.queryText()
        found["caret"] = text.caretOffset
        found["text"] = text.getText(0, min(text.characterCount, 200))
    return found

def dashboard_of(pid):
    for app in apps_of(pid):
        for i in range(app.childCount):
            top = app.getChildAtIndex(i)
            if top is not None and top.getRole() == pyatspi.ROLE_FRAME:
                return top
    sys.exit("no frame of the program on the bus")

def first(top, role, name):
    for node in walk(top):
        if node.getRole() == role and node.name == name:
            return node
    sys.exit("no %s named %r" % (role, name))

command, pid = sys.argv[1], int(sys.argv[2])
if command == "apps":
    # Every registration of the process, with its top-level objects.
    print(json.dumps([[describe(app.getChildAtIndex(i)) for i in range(app.childCount)]
                      for app in apps_of(pid)]))
elif command == "windows":
    # Each top-level object of the process with everything inside it.
    print(json.dumps([[describe(node) for node in walk(app.getChildAtIndex(i))]
                      for app in apps_of(pid) for i in range(app.childCount)]))
elif command == "press":
    # Presses the button named argv[3] as a screen reader's user does, and
    # prints each description it announces in the 3 s that follow, one JSON
    # line each.
    from gi.repository import GLib
    button = first(dashboard_of(pid), pyatspi.ROLE_PUSH_BUTTON, sys.argv[3])
    def changed(event):
        try:
            if event.source.get_process_id() == pid and event.source.name == sys.argv[3]:
                print(json.dumps(event.source.description), flush=True)
        except Exception:
            pass
    pyatspi.Registry.registerEventListener(changed,
                                           "object:property-change:accessible-description")
    def press():
        button.queryAction().doAction(0)
        return False
    GLib.timeout_add(500, press) # once the listener is known to the program
    GLib.timeout_add(3500, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
elif command == "listen":
    # Each notification of the process that shows, one JSON line each.
    out = open(sys.argv[3], "a", buffering=1)
    def shown(event):
        try:
            if event.detail1 == 1 and event.source.get_process_id() == pid \
                    and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                out.write(json.dumps(event.source.name) + "\n")
        except Exception:
            pass
    pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
    # NOTE: a client keeps names it has read until it hears they changed;
    # like a screen reader, this one listens for that.
    pyatspi.Registry.registerEventListener(lambda event: None,
                                           "object:property-change:accessible-name")
    out.write('"listening"\n')
    pyatspi.Registry.start()
PY
atspi() { timeout 30 "$python" "$SESSION_DIR/atspi.py" "$@"; }
# check EXPR: a Python expression over `windows` (the program's top-level
# objects, each a list of its objects from the top down) is true.
check() {
  WINDOWS=$(atspi windows "$APP") "$python" -c '
import json, os, sys
windows = json.loads(os.environ["WINDOWS"])
sys.exit(0 if eval(sys.argv[1]) else 1)' "$1"
}
one_registration() { [ "$(atspi apps "$APP" | "$python" -c 'import json,sys; print(len(json.load(sys.stdin)))')" = 1 ]; }

# What differs between the two desktops: how the session starts, and how a
# user's keys and clicks reach the program.
if [ "$desktop" = gnome ]; then
  desktop_start() { gnome_start; } # the shell starts its accessibility bus
  desktop_start_program() { gnome_start_program "$1"; }
  desktop_set_poll_seconds() { gnome_poll_every_5s PTWC || fail "the poll interval did not go down to 5 s"; }
  box_shown() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 1 ]; }
  box_closed() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 0 ]; }
  desktop_close_box() { gnome_keys 28; wait_for 5 box_closed || fail "Return did not close the box"; }
  desktop_close_dashboard() { gnome_window Swellguard delete; }
  desktop_select_row() {
    local x y
    wait_for 10 gnome_focus Swellguard || fail "the dashboard does not take the focus: $(window_state Swellguard)"
    read -r _ _ _ _ _ x y _ _ < <(window_state Swellguard)
    gnome_click $((x + 60)) $((y + 46)) # the sidebar's first row, below the title bar
    sleep 0.3
    gnome_keys 102 $(for _ in $(seq "$1"); do printf '108 '; done) # Home, then Down
    sleep 0.3
  }
else
  desktop_start() {
    session_start
    spawn atspi-bus "$bus_launcher" --launch-immediately
    bus_pid=$LAST_PID
  }
  desktop_start_program() {
    start_program "$1"
    # The bus's own daemon and the registry it started end with the session.
    local pid
    for pid in $(pgrep -P "$bus_pid" || true); do SESSION_PIDS+=("$pid" $(pgrep -P "$pid" || true)); done
  }
  desktop_set_poll_seconds() { set_poll_seconds 5; }
  box_shown() { has_window 'TSUNAMI PRODUCT UPDATE'; }
  desktop_close_box() { close_alert_box; }
  desktop_close_dashboard() { xdotool windowactivate --sync "$WIN" key alt+F4; }
  desktop_select_row() { select_row "$1"; }
fi

desktop_start
# (Asked whether the name has an owner, not through it, which would have the
# session bus start a launcher of its own.)
wait_for 10 sh -c 'timeout -k 2 15 gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true' ||
  fail "the accessibility bus did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# GNOME and Xfce start Qt programs with Qt's GTK platform theme where it is
# installed, which brings GTK, with its own accessibility bridge, into the
# process.
theme="Qt's own platform theme"
for dir in ${QT_PLUGIN_PATH:+${QT_PLUGIN_PATH//:/ }} "$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || true)"; do
  if [ -e "$dir/platformthemes/libqgtk3.so" ]; then
    export XDG_CURRENT_DESKTOP=GNOME QT_QPA_PLATFORMTHEME=gtk3
    theme="Qt's GTK platform theme, as on GNOME and Xfce"
    break
  fi
done

start_drill "$port" "$tls" --advance signal
cd "$source"
desktop_start_program "$program"
wait_for 20 check 'any(w[0]["role"] == "frame" for w in windows)' || fail "no frame of the program on the bus: $(atspi apps "$APP")"

dashboard='[w for w in windows if w[0]["role"] == "frame"][0]'
rows='[n["name"] for n in '"$dashboard"' if n["role"] == "list item"]'
check "$dashboard[0][\"name\"] == \"Swellguard\"" || fail "the dashboard is not named Swellguard: $(atspi apps "$APP")"
pass "the dashboard is a frame named Swellguard"

check "$rows == ['Live Feed', 'PTWC Message', 'NTWC Message', 'Logs', 'Settings', 'About']" ||
  fail "the sidebar's rows are not as on screen: $(atspi windows "$APP")"
check "[n['name'] for n in $dashboard if n['role'] == 'list'][0] != ''" || fail "the sidebar list has no name"
# The pages, in stack order: five text pages and the settings panel.
check "[n['name'] for n in $dashboard if n['role'] == 'text'] == [r for r in $rows if r != 'Settings']" ||
  fail "the text pages are not named after their rows: $(atspi windows "$APP")"
list_name=$(WINDOWS=$(atspi windows "$APP") "$python" -c "import json, os; windows = json.loads(os.environ['WINDOWS']); print([n['name'] for n in $dashboard if n['role'] == 'list'][0])")
pass "the sidebar list is named \"$list_name\"; the five text pages are named after their rows"

slider="[n for n in $dashboard if n['role'] == 'slider']"
check "len($slider) == 1 and $slider[0]['name'] == 'Poll interval'" || fail "the poll slider is not named: $(atspi windows "$APP")"
check "$slider[0]['labelled_by'] == [n['name'] for n in $dashboard if n['role'] == 'label' and n['name'].startswith('Poll Interval: ')] != []" ||
  fail "the slider is not labelled by its label: $(atspi windows "$APP")"
pass "the poll slider is named \"Poll interval\" and labelled by the \"Poll Interval: 180 seconds\" label"

# The sound toggle: described by the line beside it, which labels it, and
# heard to change when pressed.
toggle="[n for n in $dashboard if n['role'] == 'push button' and n['name'] == 'Toggle Sound Alerts']"
toggle_described() {
  check "(len($toggle) == 1 and $toggle[0]['description'].startswith('$1') and
          $toggle[0]['labelled_by'] == [$toggle[0]['description']] and
          $toggle[0]['description'] in [n['name'] for n in $dashboard if n['role'] == 'label'])"
}
toggle_described 'Sound alerts: on' || fail "the sound toggle is not described by its line: $(atspi windows "$APP")"
atspi press "$APP" 'Toggle Sound Alerts' >"$SESSION_DIR/pressed" || fail "the toggle could not be pressed"
toggle_described 'Sound alerts: off' || fail "after a press the toggle is not described as off: $(atspi windows "$APP")"
grep -q '^"Sound alerts: off' "$SESSION_DIR/pressed" ||
  fail "the press announced no new description: $(cat "$SESSION_DIR/pressed")"
atspi press "$APP" 'Toggle Sound Alerts' >"$SESSION_DIR/pressed" || fail "the toggle could not be pressed again"
toggle_described 'Sound alerts: on' && grep -q '^"Sound alerts: on' "$SESSION_DIR/pressed" ||
  fail "a second press did not describe and announce the toggle as on: $(cat "$SESSION_DIR/pressed")"
pass "the sound toggle is labelled by its line and described by its text, on, off (announced) and on again"

# Pages filled with a bulletin are read from the top: the caret at 0.
page() { echo "[n for n in $dashboard if n['role'] == 'text' and n['name'] == '$1'][0]"; }
wait_for 20 check "'TITLE: ' in $(page 'Live Feed')['text'] and $(page 'Live Feed')['caret'] == 0" ||
  fail "the Live Feed page is not read from its top: $(atspi windows "$APP")"
desktop_select_row 1 # PTWC Message
wait_for 10 check "$(page 'PTWC Message')['text'].startswith('TITLE: ') and $(page 'PTWC Message')['caret'] == 0" ||
  fail "the PTWC page is not read from its title: $(atspi windows "$APP")"
desktop_select_row 0
pass "the Live Feed and PTWC pages, filled, have their caret at 0, where the title is"

one_registration || fail "the process is registered more than once ($theme): $(atspi apps "$APP")"
pass "the process is one application to assistive technology ($theme, $desktop)"

# Announcements: the feed host goes away, then serves again.
desktop_set_poll_seconds
spawn listener "$python" "$SESSION_DIR/atspi.py" listen "$APP" "$SESSION_DIR/announced"
wait_for 10 grep -q listening "$SESSION_DIR/announced" || fail "the AT-SPI listener did not start"
sleep 1 # the program learns of the listener from the registry
announced() { grep -Ec "^\"$1" "$SESSION_DIR/announced" || true; }
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
kill "$DRILL_PID"
for key in PTWC NTWC; do
  wait_for 30 sh -c "grep -Eq '^\"$key: STALE: failing since $stamp' '$SESSION_DIR/announced'" ||
    fail "$key going stale was not announced: $(cat "$SESSION_DIR/announced")"
done
# Each change is told once, not at each poll or redraw in between (the
# count of failed polls in the line goes on rising).
for key in PTWC NTWC; do
  [ "$(announced "$key: failing since")" = 1 ] && [ "$(announced "$key: STALE")" = 1 ] ||
    fail "$key's changes were not each announced once: $(cat "$SESSION_DIR/announced")"
done
pass "with the feed host gone, each center's failing, then STALE, was announced once, as a notification"

start_drill "$port" "$tls" --advance signal
for key in PTWC NTWC; do
  wait_for 20 sh -c "grep -Eq '^\"$key: receiving, last bulletin at $stamp' '$SESSION_DIR/announced'" ||
    fail "$key's recovery was not announced: $(cat "$SESSION_DIR/announced")"
done
sleep 6 # another poll of both, nothing new to tell
[ "$(announced 'PTWC: receiving')" = 1 ] && [ "$(announced 'NTWC: receiving')" = 1 ] ||
  fail "the recovery was not announced once: $(cat "$SESSION_DIR/announced")"
pass "the first bulletin after that was announced for each center, once"

# The default output muted, then unmuted: the alarm's line is announced
# the same way, once each.
pactl set-sink-mute swellguard_null 1
wait_for 10 sh -c "grep -q '^\"Alarm: cannot be heard: the output .* is muted' '$SESSION_DIR/announced'" ||
  fail "the muted output was not announced: $(cat "$SESSION_DIR/announced")"
pactl set-sink-mute swellguard_null 0
wait_for 10 sh -c "grep -q '^\"Alarm: can be heard again' '$SESSION_DIR/announced'" ||
  fail "the output's return was not announced: $(cat "$SESSION_DIR/announced")"
sleep 1
[ "$(announced 'Alarm: cannot be heard')" = 1 ] && [ "$(announced 'Alarm: can be heard again')" = 1 ] ||
  fail "the alarm's changes were not each announced once: $(cat "$SESSION_DIR/announced")"
pass "a muted output, and its unmuting, were each announced once, as a notification"

# The product alert.
drill_advance_to 2 # PTWC revises its product
wait_for 20 box_shown || fail "no alert box for the revision"
alert='[w for w in windows if w[0]["role"] == "alert"]'
wait_for 10 check "len($alert) == 1 and any(n['focused'] for n in $alert[0])" ||
  fail "no focused alert on the bus: $(atspi apps "$APP")"
check "$alert[0][0]['name'] == 'TSUNAMI PRODUCT UPDATE'" || fail "the alert is not named by its title: $(atspi apps "$APP")"
check "$alert[0][0]['modal']" || fail "the alert is not modal: $(atspi apps "$APP")"
check "('push button', 'OK') in [(n['role'], n['name']) for n in $alert[0] if n['focused']]" ||
  fail "the focus is not on the alert's OK button: $(atspi windows "$APP")"
check "any(n['role'] == 'label' and n['name'].startswith('[PTWC] ') and '\n\nUpdated: ' in n['name'] for n in $alert[0])" ||
  fail "the alert's text is not on the bus: $(atspi windows "$APP")"
pass "the product alert is a modal alert named TSUNAMI PRODUCT UPDATE, with its text, and the focus on OK"
desktop_close_box
wait_for 10 check "not $alert" || fail "the alert stayed on the bus after it closed"
one_registration || fail "the process is registered more than once after the alert: $(atspi apps "$APP")"
pass "closed, the alert leaves the bus; the process is still one application"

desktop_close_dashboard
expect_exit "closing the window"
pass "closing the window ends the program with status 0"
summary
