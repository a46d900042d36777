#!/usr/bin/env bash
# Cross-builds the Win32 platform layer and its tests with mingw-w64 into
# build-win32/ and runs them under Wine: two private Wine prefixes (the
# second one another account's, for the secrets) on a private Xvfb display.
# When Wine cannot start here, the tests are skipped with a message saying
# so; a failing build or test fails the script.
#   scripts/wine-tests.sh [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
start=$SECONDS

wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64  # Debian keeps it out of PATH
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver

cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DSOLVARA_PLATFORM=win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVARA_WERROR=ON >/dev/null
cmake --build build-win32 -j"$jobs"
built=$SECONDS
echo "win32: cross-build took $((built - start)) s"

skip() { echo "win32: SKIPPED the Wine tests: $*" >&2; exit 0; }
[[ -x $wine ]] || skip "wine64 is not installed"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  for prefix in "$work/prefix" "$work/other"; do
    [[ -d $prefix ]] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  done
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || skip "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"

export WINEDEBUG=-all
# Wine names the account after USER, which a bare CI shell may not set.
export USER=${USER:-$(id -un)}
# No Mono or Gecko: nothing here needs them, and their set-up would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$work/prefix
export SOLVARA_OTHER_WINEPREFIX=$work/other
export SOLVARA_OTHER_USER=solvara-other
# Each wineserver stays up between the test programs instead of starting
# anew for each.
mkdir -p "$WINEPREFIX" "$SOLVARA_OTHER_WINEPREFIX"
"$wineserver" -p
WINEPREFIX=$SOLVARA_OTHER_WINEPREFIX "$wineserver" -p
# Both prefixes at once: most of the time is Wine's own set-up.
"$wine" wineboot -i >"$work/boot.log" 2>&1 &
boot=$!
WINEPREFIX=$SOLVARA_OTHER_WINEPREFIX USER=$SOLVARA_OTHER_USER "$wine" wineboot -i >"$work/boot-other.log" 2>&1 &
boot_other=$!
wait "$boot" || skip "Wine did not start: $(tail -3 "$work/boot.log")"
wait "$boot_other" || skip "Wine did not start a second prefix: $(tail -3 "$work/boot-other.log")"
# No window manager runs on this display: without this, Wine waits for one
# two seconds each time a window goes.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
booted=$SECONDS
echo "win32: Wine set-up took $((booted - built)) s"

(cd build-win32 && ctest --output-on-failure -L win32)
echo "win32: tests under Wine took $((SECONDS - booted)) s (all: $((SECONDS - start)) s)"
