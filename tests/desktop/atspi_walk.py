# SPDX-License-Identifier: MIT
# Reads and drives the program's window through AT-SPI, the way assistive
# technology does, with gdbus alone (no pyatspi), on the accessibility bus
# whose address is in A11Y_BUS. Run through atspi_walk in session.sh.
#   labels            the name of every label, one a line
#   set-slider VALUE  moves the first slider to VALUE; fails unless it reads so
#   tool-tips         the text of each tool tip the program shows, one a line
#                     (a line feed in one shows as \n)
# Each tries for 15 s: the program joins the registry a moment after the
# registry starts.
import os
import re
import subprocess
import sys
import time

BUS = os.environ["A11Y_BUS"]
LABEL = 29  # ATSPI_ROLE_LABEL
SLIDER = 51  # ATSPI_ROLE_SLIDER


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
    for app in children("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"):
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


deadline = time.monotonic() + 15
while time.monotonic() < deadline:
    if sys.argv[1] == "labels" and labels():
        sys.exit(0)
    if sys.argv[1] == "tool-tips" and tool_tips():
        sys.exit(0)
    if sys.argv[1] == "set-slider":
        set_slider(sys.argv[2])
    time.sleep(0.3)
sys.exit(1)
