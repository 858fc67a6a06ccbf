#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The systemd user unit as the install rules lay it out: systemd's own
# offline check finds nothing to say about it; it starts the installed
# program, hidden, as a notify service with a watchdog of some tens of
# seconds, restarted on failure, bound to the graphical session. Where a
# user manager can run here, says so; where it cannot, says what happened.
# Usage: user_service_unit.sh BUILD_DIR
build=$1
set -euo pipefail
need() { command -v "$1" >/dev/null 2>&1 || { echo "skipped: $1 is not installed"; exit 77; }; }
need systemd-analyze
work=$(mktemp -d /tmp/swellguard-unit.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
PASSED=0
pass() { PASSED=$((PASSED + 1)); echo "ok - $*"; }

cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 ||
  fail "install failed: $(tail -5 "$work/install.log")"
unit="$work/usr/lib/systemd/user/org.tremvale.Swellguard.service"
[ -s "$unit" ] || fail "no unit at $unit"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# NOTE: systemd-analyze reports a key it cannot parse and goes on with
# status 0; anything it says counts.
systemd-analyze --user verify "$unit" >"$work/verify.log" 2>&1 && [ ! -s "$work/verify.log" ] ||
  fail "systemd-analyze verify: $(cat "$work/verify.log")"
pass "systemd-analyze --user verify has nothing to say about the installed unit"

# value KEY: the unit's value for KEY (the last one given).
value() { sed -n "s/^$1=//p" "$unit" | tail -n1; }
[ "$(value Type)" = notify ] || fail "Type=$(value Type)"
[ "$(value Restart)" = on-failure ] || fail "Restart=$(value Restart)"
watchdog=$(value WatchdogSec)
seconds=${watchdog%s}
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -ge 10 ] && [ "$seconds" -le 120 ] ||
  fail "WatchdogSec=$watchdog is not some tens of seconds"
for key in PartOf After; do
  [ "$(value "$key")" = graphical-session.target ] || fail "$key=$(value "$key")"
done
[ "$(value WantedBy)" = graphical-session.target ] || fail "WantedBy=$(value WantedBy)"
read -r -a exec_start <<<"$(value ExecStart)"
[ "${exec_start[0]}" = "$work/usr/bin/swellguard" ] || fail "ExecStart runs ${exec_start[0]}"
[ "${exec_start[*]:1}" = --hidden ] || fail "ExecStart passes '${exec_start[*]:1}'"
version=$("${exec_start[0]}" --version) || fail "the unit's program does not run"
[[ "$version" == "swellguard "* ]] || fail "the unit starts '$version'"
pass "the unit starts the installed $version with --hidden, Type=notify, WatchdogSec=$watchdog, Restart=on-failure, in the graphical session"

# A user manager of this session's own, to start the unit for real.
manager=$(command -v systemd || echo /lib/systemd/systemd)
if [ -x "$manager" ]; then
  set +e
  timeout 5 "$manager" --user >"$work/manager.log" 2>&1 &
  pid=$!
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "# a user manager runs here ($manager --user); start the unit with it by hand"
  else
    wait "$pid"
    echo "# no user manager can run here: $manager --user ended at once with status $? ($(head -c 200 "$work/manager.log"))"
  fi
  set -e
fi
echo "$PASSED passed, 0 failed"
