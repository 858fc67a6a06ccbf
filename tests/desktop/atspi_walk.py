# SPDX-License-Identifier: MIT
# Reads and drives the program's window through AT-SPI, the way assistive
# technology does, with gdbus alone (no pyatspi), on the accessibility bus
# whose address is in A11Y_BUS. Run through atspi_walk in session.sh.
#   labels            the name of every label, one a line
#   set-slider VALUE  moves the first slider to VALUE; fails unless it reads so
#   tool-tips         the text of each tool tip the program shows, one a line
#                     (a line feed in one shows as \n)
#   check-box NAME    prints "checked" or "unchecked" for the check box NAME
#   toggle NAME       toggles the check box NAME with its action, as a screen
#                     reader's user does, and prints its state after
# Each tries for 15 s: the program joins the registry a moment after the
# registry starts. With ATSPI_APP set, only the application of that name is
# looked at.
import os
import re
import subprocess
import sys
import time

BUS = os.environ["A11Y_BUS"]
LABEL = 29  # ATSPI_ROLE_LABEL
SLIDER = 51  # ATSPI_ROLE_SLIDER
CHECK_BOX = 7  # ATSPI_ROLE_CHECK_BOX
CHECKED = 4  # ATSPI_STATE_CHECKED, a bit of the first word of GetState


def call(dest, path, method, *args):
    return subprocess.run(["gdbus", "call", "--address", BUS, "--dest", dest, "--object-path", path,
                           "--method", method, *args], capture_output=True, text=True, timeout=10).stdout


def children(dest, path):
    return re.findall(r"\('([^']+)', (?:objectpath )?'([^']+)'\)",
                      call(dest, path, "org.a11y.atspi.Accessible.GetChildren"))


def text_of(reply):
    """The string in a gdbus reply such as (<'text'>,): gdbus quotes with
    double quotes a string that holds a single one."""
    match = re.search(r"<(['\"])(.*)\1>", reply, re.S)
    return match.group(2) if match else None


def nodes(role, dest, path, depth=0):
    """The nodes of `role` in the tree under (dest, path), as they are found."""
    if depth > 12:
        return
    if re.search(r"uint32 %d\b" % role, call(dest, path, "org.a11y.atspi.Accessible.GetRole")):
        yield dest, path
    for child in children(dest, path):
        yield from nodes(role, child[0], child[1], depth + 1)


def every(role):
    # ATSPI_APP, where set, keeps to the application of that name (a desktop
    # shell has sliders and check boxes of its own).
    only = os.environ.get("ATSPI_APP")
    for app in children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"):
        if only:
            name = call(*app, "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible", "Name")
            if not re.search(r"<'%s'>" % re.escape(only), name):
                continue
        yield from nodes(role, *app)


def labels():
    seen = []
    for dest, path in every(LABEL):
        name = text_of(call(dest, path, "org.freedesktop.DBus.Properties.Get",
                            "org.a11y.atspi.Accessible", "Name"))
        if name is not None:
            seen.append(name)
    if not seen:
        return False
    print("\n".join(seen))
    return True


def tool_tips():
    seen = []
    for app in children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"):
        for dest, path in children(*app):
            if "'tool tip'" not in call(dest, path, "org.a11y.atspi.Accessible.GetRoleName"):
                continue
            text = text_of(call(dest, path, "org.freedesktop.DBus.Properties.Get",
                                "org.a11y.atspi.Accessible", "Name"))
            if text is not None:
                seen.append(text)
    if not seen:
        return False
    print("\n".join(seen))
    return True


def set_slider(value):
    for dest, path in every(SLIDER):
        call(dest, path, "org.freedesktop.DBus.Properties.Set", "org.a11y.atspi.Value",
             "CurrentValue", "<%s.0>" % value)
        shown = call(dest, path, "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Value",
                     "CurrentValue")
        sys.exit(0 if re.search(r"<%s\.0>" % value, shown) else 1)
    return False


def check_box(name):
    """The check box called `name`, or None."""
    for dest, path in every(CHECK_BOX):
        found = call(dest, path, "org.freedesktop.DBus.Properties.Get", "org.a11y.atspi.Accessible",
                     "Name")
        if re.search(r"<'%s'>" % re.escape(name), found):
            return dest, path
    return None


def box_state(dest, path):
    # "([uint32 1107296256, 0],)": the two words of the state set.
    words = re.findall(r"(?:uint32 )?(\d+)[,\]]", call(dest, path, "org.a11y.atspi.Accessible.GetState"))
    return "checked" if words and int(words[0]) & (1 << CHECKED) else "unchecked"


def show_check_box(name):
    box = check_box(name)
    if box:
        print(box_state(*box))
        sys.exit(0)
    return False


def toggle(name):
    box = check_box(name)
    if not box:
        return False
    before = box_state(*box)
    actions = re.findall(r"\('([^']*)', '[^']*', '[^']*'\)", call(*box, "org.a11y.atspi.Action.GetActions"))
    index = actions.index("Toggle") if "Toggle" in actions else 0
    call(*box, "org.a11y.atspi.Action.DoAction", str(index))
    for _ in range(25):
        after = box_state(*box)
        if after != before:
            break
        time.sleep(0.2)
    print(after)
    sys.exit(0)


deadline = time.monotonic() + 15
while time.monotonic() < deadline:
    if sys.argv[1] == "labels" and labels():
        sys.exit(0)
    if sys.argv[1] == "tool-tips" and tool_tips():
        sys.exit(0)
    if sys.argv[1] == "set-slider":
        set_slider(sys.argv[2])
    if sys.argv[1] == "check-box":
        show_check_box(sys.argv[2])
    if sys.argv[1] == "toggle":
        toggle(sys.argv[2])
    time.sleep(0.3)
sys.exit(1)
