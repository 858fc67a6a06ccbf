#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packaged form: builds the .deb from this build tree's install rules,
# checks its metadata, unpacks it into a throw-away root, starts the installed
# program from its desktop entry's working directory on a real desktop, and
# shows that it runs as packaged: alarm and window icon from the installed
# application folder, feeds fetched and rendered.
# Usage: packaged_form.sh BUILD_DIR DRILL_SERVER TLS_DIR PORT FEED_BASE_URL
build=$1 DRILL_SERVER=$2 tls=$3 port=$4 base_url=$5
if [ "$base_url" != "https://127.0.0.1:$port" ]; then
  echo "skipped: this build watches $base_url; configure it against the drill server"
  echo "(-DSWELLGUARD_FEED_BASE_URL=https://127.0.0.1:$port, as scripts/test does) to test its package"
  [ "${SWELLGUARD_NO_SKIP:-0}" != 1 ] || { echo "FAIL: skipped, yet scripts/setup has run" >&2; exit 1; }
  exit 77
fi
. "$(dirname "$0")/session.sh"
need cpack dpkg-deb sox lame parec lintian

out="$SESSION_DIR/package"
(cd "$build" && cpack -G DEB -B "$out" >"$SESSION_DIR/cpack.log" 2>&1) || fail "cpack failed: $(cat "$SESSION_DIR/cpack.log")"
deb=$(ls "$out"/swellguard_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6multimedia6 libcurl4 libsystemd0 gstreamer1.0-plugins-good gstreamer1.0-plugins-base; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "section $(dpkg-deb -f "$deb" Section)"
apt-get install -s "$deb" >"$SESSION_DIR/apt.log" 2>&1 || fail "apt cannot install it: $(tail -5 "$SESSION_DIR/apt.log")"
pass "$(basename "$deb") built; Depends resolve ($depends)"

root="$SESSION_DIR/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/org.tremvale.Swellguard.desktop"
desktop-file-validate "$entry" || fail "desktop entry invalid"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.tremvale.Swellguard.metainfo.xml" >"$SESSION_DIR/appstream.log" 2>&1 ||
  fail "metainfo invalid: $(cat "$SESSION_DIR/appstream.log")"
for size in 16 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/org.tremvale.Swellguard.png" ] || fail "no ${size}px icon"
done
[ "$(readlink "$root/usr/bin/swellguard")" = ../lib/swellguard/swellguard ] || fail "no link on the PATH"
pass "desktop entry, AppStream metadata, icons and PATH link are in place and valid"
contents=$(dpkg-deb -c "$deb") # whole, before grep stops reading it
grep -q ' \./usr/lib/systemd/user/org\.tremvale\.Swellguard\.service$' <<<"$contents" ||
  fail "the package holds no user unit: $(grep -i systemd <<<"$contents")"
unit="$root/usr/lib/systemd/user/org.tremvale.Swellguard.service"
grep -qx 'ExecStart=/usr/bin/swellguard --hidden' "$unit" || fail "the unit runs $(grep ^ExecStart= "$unit")"
if command -v systemd-analyze >/dev/null; then
  # Checked where the package put it: its program under the unpacked root.
  sed "s|^ExecStart=/|ExecStart=$root/|" "$unit" >"$SESSION_DIR/org.tremvale.Swellguard.service"
  systemd-analyze --user verify "$SESSION_DIR/org.tremvale.Swellguard.service" >"$SESSION_DIR/verify.log" 2>&1 &&
    [ ! -s "$SESSION_DIR/verify.log" ] || fail "systemd-analyze verify: $(cat "$SESSION_DIR/verify.log")"
fi
pass "the package holds the user unit org.tremvale.Swellguard.service, starting /usr/bin/swellguard --hidden, and systemd-analyze verify passes it"
copyright="$root/usr/share/doc/swellguard/copyright"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -q '^License: MIT' "$copyright" || fail "no machine-readable copyright file at $copyright"
pass "the package carries its MIT copyright file"
for page in swellguard swellguard-render; do
  man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" || fail "no manual page for $page"
done
# Debian's own checks of a binary package: an error or a warning fails.
lintian --fail-on error,warning "$deb" >"$SESSION_DIR/lintian.log" 2>&1 ||
  fail "lintian: $(grep -E '^[EW]:' "$SESSION_DIR/lintian.log" || tail -5 "$SESSION_DIR/lintian.log")"
pass "lintian reports no error and no warning; both programs have their manual page"

app_dir=$(sed -n 's/^Path=//p' "$entry")
exec_name=$(sed -n 's/^Exec=//p' "$entry")
[ "$app_dir" = /usr/lib/swellguard ] && [ "$exec_name" = swellguard ] || fail "entry runs $exec_name in $app_dir"
installed="$root$app_dir"
alarm="$installed/sound/new-zealand-eas-alarm-tsunami.mp3"

session_start
start_drill "$port" "$tls"
cd "$installed" # as the desktop entry starts it
start_program "$root/usr/bin/$exec_name"
win=$WIN app=$APP
wait_for 20 grep -q "served NTWC step 0" "$SESSION_DIR/drill.log" || fail "installed program fetched nothing"

xprop -id "$win" _NET_WM_ICON >"$SESSION_DIR/icon.txt"
grep -q 'Icon (' "$SESSION_DIR/icon.txt" || fail "window has no icon"
pass "the installed program shows its window with the logo as window icon"

# Settings page, then the alarm test. The installed alarm is swapped for a
# tone of 1.5 s first: what the sink then hears is the installed file's
# sound, not the alarm of the source tree, whose test lasts 5 s.
set_poll_seconds 5
sox -n -r 44100 -c 2 "$SESSION_DIR/tone.wav" synth 1.5 sine 880 vol 0.5
lame --quiet "$SESSION_DIR/tone.wav" "$alarm"
record_sink 6 "$SESSION_DIR/packaged-test.wav" &
recorder=$!
sleep 2.5 # the recorder hears nothing at first
xdotool key Tab Tab # from the slider to the test button
sleep 0.2
xdotool key space
wait "$recorder"
heard=$(sounding_seconds "$SESSION_DIR/packaged-test.wav")
awk -v s="$heard" 'BEGIN { exit !(s >= 1.3 && s <= 1.7) }' ||
  fail "the alarm test did not sound the installed file ($heard s of sound, not its 1.5 s)"
pass "the installed copy plays its own alarm file, $alarm (its 1.5 s tone heard for $heard s)"
[ -z "${SWELLGUARD_PACKAGED_SCREENSHOT:-}" ] || import -window "$win" "$SWELLGUARD_PACKAGED_SCREENSHOT"

xdotool windowactivate --sync "$win" key alt+F4
expect_exit "closing the installed program's window"
pass "the installed program ends with status 0 when its window is closed"

# The command on the PATH, typed in a terminal in some other folder.
cd "$HOME"
start_program "$root/usr/bin/swellguard"
[ "$(readlink "/proc/$APP/cwd")" = "$installed" ] || fail "started in $(readlink "/proc/$APP/cwd"), not $installed"
wait_for 10 has_tray_icon swellguard || fail "no tray icon"
icon=$(tray_icon_of swellguard)
wait_for 5 sh -c "[ \$(import -window $icon png:- 2>/dev/null | identify -format %k -) -gt 8 ]" ||
  fail "started from $HOME the tray icon is empty ($(colours_of "$icon") colours)"
colours=$(colours_of "$icon")
about=$(page_text 5)
grep -q '^Swellguard' <<<"$about" || fail "no About page: $about"
close_by_window_manager "$WIN"
expect_exit "closing the window of the program started from $HOME"
pass "started from $HOME, it runs in its application folder: the tray icon has its picture ($colours colours)"
"$root/usr/bin/swellguard" --version >"$SESSION_DIR/version.log" 2>&1 || fail "--version failed"
grep -qx 'swellguard [0-9.]*' "$SESSION_DIR/version.log" || fail "--version said $(cat "$SESSION_DIR/version.log")"
set +e
"$root/usr/bin/swellguard" --no-such-option 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option ended with status $status"
pass "the installed command passes arguments and exit status through (--version, status 2)"
summary
