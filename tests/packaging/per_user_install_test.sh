#!/bin/sh
# The per-user installer, as the updater starts it, into a fresh home: the
# installed program starts, the menu entry and the link point at it, and a
# second install over the first replaces it.
#   per_user_install_test.sh INSTALLER VERSION
set -eu
installer=$1
version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for round in first again; do
  env -i PATH=/usr/bin:/bin HOME="$home" "$installer" /SILENT /CLOSEAPPLICATIONS /NORESTART ||
    fail "$round install exited with $?"
  program="$home/.local/opt/solvara/bin/solvara"
  [ -x "$program" ] || fail "$round: no program at $program"
  out=$(env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen "$program" --version) ||
    fail "$round: the installed program did not start"
  [ "$out" = "Solvara $version" ] || fail "$round: --version said '$out'"
  [ "$(readlink "$home/.local/bin/solvara")" = "$program" ] || fail "$round: ~/.local/bin/solvara is not a link to it"
  entry="$home/.local/share/applications/solvara.desktop"
  grep -qx "Exec=$program %u" "$entry" || fail "$round: the menu entry does not start it"
  grep -qx "MimeType=x-scheme-handler/solvara;" "$entry" || fail "$round: no solvara:// handler"
  [ -f "$home/.local/opt/solvara/share/solvara/app.png" ] || fail "$round: the shipped files are missing"
  echo "ok: $round"
done
# An update waits for the running program to end before it replaces it.
mkdir -m 700 "$home/run"
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  "$home/.local/opt/solvara/bin/solvara" --silent >/dev/null 2>&1 &
running=$!
sleep 1
kill -0 "$running" 2>/dev/null || fail "the installed program did not keep running"
env -i PATH=/usr/bin:/bin HOME="$home" "$installer" /SILENT /CLOSEAPPLICATIONS /NORESTART &
installing=$!
sleep 1
kill -0 "$installing" 2>/dev/null || fail "the installer did not wait for the running program"
kill "$running"
wait "$running" || true
wait "$installing" || fail "the waiting install failed"
echo "ok: waited"
[ -z "$(ls -A "$home/.local/opt" | grep -v '^solvara$' || true)" ] || fail "leftovers in ~/.local/opt: $(ls -A "$home/.local/opt")"
echo "1 passed, 0 failed"
