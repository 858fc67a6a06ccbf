#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GNOME on Wayland, two alerts one after the other: while the second alert's
# box is up, the shell's banner shows the second alert's notification, not
# the first one's, and the shell's list holds the newest alert from the
# program (the older one was replaced). The log keeps both alerts.
# Usage: gnome_newest_notification.sh SWELLGUARD_DRILL DRILL_SERVER TLS_DIR SOURCE_DIR PORT
program=$1 DRILL_SERVER=$2 tls=$3 source=$4 port=$5
. "$(dirname "$0")/session.sh"
. "$(dirname "$0")/gnome_session.sh"
install_desktop_entry "$program" "$source"
gnome_start
start_drill "$port" "$tls" --advance signal
cd "$source"
gnome_start_program "$program"
gnome_poll_every_5s PTWC || fail "the poll interval did not go down to 5 s"

# banner: the notification the shell's banner shows now, as JSON (title,
# body), or nothing where no banner is up.
banner() {
  gnome_eval "(() => { const t = imports.ui.main.messageTray; const n = t._notification;
    return n && t._notificationState !== 0 ? JSON.stringify({title: n.title, body: n.bannerBodyText}) : ''; })()"
}
# program_notifications: the bodies of the notifications the shell holds from
# the program, one a line.
program_notifications() {
  gnome_eval "(() => { const out = []; for (const s of imports.ui.main.messageTray.getSources())
    if (s.title === 'Swellguard' || s.title === 'org.tremvale.Swellguard')
      for (const n of s.notifications) out.push(n.bannerBodyText);
    return JSON.stringify(out); })()"
}
box_text() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 1 ]; }
box_gone() { [ "$(window_count 'TSUNAMI PRODUCT UPDATE')" = 0 ]; }
banner_says() { banner | grep -qF "$1"; }

# The shell's own notice ("Logged in as a privileged user") goes first, as a
# user would dismiss it: it holds the banner until then.
no_banner() {
  gnome_eval "imports.ui.main.messageTray.getSources().forEach(s => s.destroy()); 1" >/dev/null
  [ -z "$(banner)" ]
}
wait_for 10 no_banner || fail "the shell's own banner stays: $(banner)"

drill_advance_to 2 # PTWC revises its product: the first alert
wait_for 20 box_text || fail "no box for the first alert"
wait_for 10 banner_says 'Tsunami Threat Message Number 2' || fail "the banner does not show the first alert: $(banner)"
pass "the first alert's box is up, the banner shows its notification"
gnome_window 'TSUNAMI PRODUCT UPDATE' activate
gnome_keys 28 # Return, in the focused box
wait_for 5 box_gone || fail "Return did not close the first box"

drill_advance_to 3 # NTWC issues a new product: the second alert
wait_for 20 box_text || fail "no box for the second alert"
start=$SECONDS
wait_for 10 banner_says 'Tsunami Warning Number 1' ||
  fail "with the second alert's box up, the banner shows: $(banner)"
pass "with the second alert's box up, the banner shows the second alert ($(banner)) within $((SECONDS - start)) s"
held=$(program_notifications)
python3 - "$held" <<'PY' || fail "the shell's list from the program is not the newest alert alone: $held"
import json, sys
held = json.loads(sys.argv[1])
assert held == ["[NTWC] Tsunami Warning Number 1\n\nUpdated: 2026-01-01T00:45:00Z"], held
PY
pass "the shell's list holds the newest alert from the program: $held"
gnome_window 'TSUNAMI PRODUCT UPDATE' activate
gnome_keys 28
wait_for 5 box_gone || fail "Return did not close the second box"
summary
