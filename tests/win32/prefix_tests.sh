#!/bin/sh
# Checks that need Wine from the outside:
# - a secret sealed in WINEPREFIX opens there, and not in
#   SOLVARA_OTHER_WINEPREFIX, which belongs to another account
#   (SOLVARA_OTHER_USER);
# - the autostart and URL scheme entries, read back by Wine's reg.exe.
#   prefix_tests.sh WINE64 PROBE_EXE
set -eu
wine=$1
probe=$2
: "${WINEPREFIX:?}" "${SOLVARA_OTHER_WINEPREFIX:?}" "${SOLVARA_OTHER_USER:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

other() { WINEPREFIX=$SOLVARA_OTHER_WINEPREFIX USER=$SOLVARA_OTHER_USER "$wine" "$@"; }
"$wine" "$probe" seal "sk-first-account" "Z:$work/first.bin" || fail "sealing"
[ -s "$work/first.bin" ] || fail "nothing sealed"
opened=$("$wine" "$probe" open "Z:$work/first.bin" | tr -d '\r') || fail "opening in the same account"
[ "$opened" = "sk-first-account" ] || fail "opened to '$opened'"
# The other account works on its own secrets, and not on the first one's.
other "$probe" seal "sk-other-account" "Z:$work/other.bin" || fail "sealing in the other account"
opened=$(other "$probe" open "Z:$work/other.bin" | tr -d '\r') || fail "opening in the other account"
[ "$opened" = "sk-other-account" ] || fail "the other account opened its own to '$opened'"
if other "$probe" open "Z:$work/first.bin" >/dev/null; then fail "another account opened the secret"; fi
echo "secret: opens in its own account, refused in another"

name="SolvaraRegProbe$$"
exe='C:\Program Files\Solvara\solvara.exe'
"$wine" "$probe" register "$name" "$exe" || fail "registering"
expect() {  # expect WANTED KEY QUERY-ARGS...
  wanted=$1
  shift
  out=$("$wine" reg query "$@" 2>&1 | tr -d '\r')
  printf '%s\n' "$out" | grep -F -- "$wanted" >/dev/null || fail "reg query $*: wanted '$wanted', got: $out"
}
expect "REG_SZ    \"$exe\" --tray" 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "$name"
expect "REG_SZ    URL:$name Protocol" "HKCU\\Software\\Classes\\$name" /ve
expect "URL Protocol    REG_SZ" "HKCU\\Software\\Classes\\$name" /v "URL Protocol"
expect "REG_SZ    \"$exe\" \"%1\"" "HKCU\\Software\\Classes\\$name\\shell\\open\\command" /ve
"$wine" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v "$name" /f >/dev/null 2>&1 || true
"$wine" reg delete "HKCU\\Software\\Classes\\$name" /f >/dev/null 2>&1 || true
echo "registry: autostart and URL scheme entries read back by reg.exe"
