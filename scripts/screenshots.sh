#!/usr/bin/env bash
# Screenshots of the windows as a user sees them, on a private X server:
#   scripts/screenshots.sh [OUT_DIR]        (default build/screenshots)
# Run after ./build.sh (uses the programs in ${BUILD_DIR:-build}/bin).
# Saves main-light.png, main-dark.png, main-<collapsed|picker|keys>-light/dark.png (the
# sidebar folded, the window list open, other hotkeys), page-<name>-light/dark.png,
# online-web-light/dark.png, online-text-light-pick.png, online-text-dark-grade.png, overlay-stream.png,
# overlay-failure.png, overlay-bank.png, paper-<online|hist|dash|compose|dialog|share|choice>-light/dark.png,
# selector-drag.png, dark-box.png. Needs (Debian): xvfb openbox xdotool x11-utils imagemagick;
# picom, when installed, adds a compositor (rounded, translucent windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)

for t in Xvfb openbox xdotool xdpyinfo import; do
  command -v "$t" >/dev/null || { echo "missing $t: apt-get install xvfb openbox xdotool x11-utils imagemagick" >&2; exit 2; }
done
for p in main_window_shot selector_probe theme_preview test_window; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: run ./build.sh first" >&2; exit 2; }
done

tmp=$(mktemp -d /tmp/solvara-shots.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -noreset -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $tmp/display ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xsetroot -solid '#5a6b7c' 2>/dev/null || true
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
if command -v picom >/dev/null; then
  picom --backend xrender >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
fi

# A fresh private home per shot; the GTK setting chooses the theme.
fresh_home() {  # light|dark
  local h=$tmp/home-$RANDOM
  mkdir -p "$h/appdata" "$h/config/gtk-3.0" "$h/data" "$h/run"
  chmod 700 "$h/run"
  local dark=false
  [[ $1 == dark ]] && dark=true
  printf '[Settings]\ngtk-application-prefer-dark-theme=%s\n' "$dark" >"$h/config/gtk-3.0/settings.ini"
  export HOME=$h APPDATA=$h/appdata XDG_CONFIG_HOME=$h/config XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/run
  export GSETTINGS_BACKEND=memory
  unset DBUS_SESSION_BUS_ADDRESS
}

# Starts a program with its output in $tmp/<name>.out; its pid in $last.
start() {  # name program args...
  local name=$1
  shift
  "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  last=$!
  pids+=("$last")
}

wait_line() {  # name line
  for _ in $(seq 150); do
    grep -q "^$2" "$tmp/$1.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no '$2' from $1:" >&2
  cat "$tmp/$1.err" >&2
  return 1
}

shoot() {  # file
  sleep 0.6  # let the last frame and the compositor settle
  import -window root "$out/$1"
  echo "$out/$1"
}

# Two windows of other programs for the window list, one with a long title.
fresh_home light
start other-long "$bin/test_window" --size 492x313 --pos 1040,560 "q-viewer — 第三章 函数的单调性 习题与解答（共 40 题）.pdf" "第 1 题"
start other-short "$bin/test_window" --size 300x200 --pos 1200,120 "记事本" "草稿"
wait_line other-long ""
wait_line other-short ""

for variant in "" collapsed picker keys; do
  for look in light dark; do
    fresh_home "$look"
    name=main${variant:+-$variant}-$look
    start "$name" "$bin/main_window_shot" main $variant
    wait_line "$name" shown
    shoot "$name.png"
    kill "$last"
  done
done

# Each page over a sample bank of 300 questions and a history with repeats.
# settings:N is the settings page on its N-th sub-page (settings:1 the devices,
# settings:1:list scrolled down to their list, settings:1:qr the pairing QR code, settings:2:shown with the key
# in clear, settings:4:colour with the colour dialog); bank:edit the editor, bank:menu
# the paper menu; history:addall the confirmation of adding every row; :wide the list
# as wide as a user dragged it.
for page in ${SHOT_PAGES:-history history:addall history:wide bank bank:edit bank:menu bank:wide settings:0 settings:0:remote settings:0:remoteqr settings:1 settings:1:list settings:1:qr settings:2 settings:2:shown settings:4 settings:4:colour about}; do
  for look in light dark; do
    fresh_home "$look"
    start "page-$page-$look" "$bin/main_window_shot" page ${page//:/ }
    wait_line "page-$page-$look" shown
    shoot "page-${page//:/-}-$look.png"
    kill "$last"
  done
done

# The online paper page over a paper of the companion service: the web quiz view with
# formulas, and the rich-text view with a wrong pick and a grading.
if [[ -x $bin/online_page_shot ]]; then
  for shot in "web light" "web dark" "text light pick" "text dark grade"; do
    read -r kind look action <<<"$shot"
    name=online-$kind-$look${action:+-$action}
    fresh_home "$look"
    start "$name" "$bin/online_page_shot" $shot
    wait_line "$name" shown
    shoot "$name.png"
    kill "$last"
    wait "$last" 2>/dev/null || true
  done
fi

# The paper hub's sections and its dialogs over a private companion service
# with scripted papers and attempts.
if [[ -x $bin/paper_shot ]]; then
  for view in online hist dash compose dialog share choice; do
    for look in light dark; do
      fresh_home "$look"
      start "paper-$view-$look" "$bin/paper_shot" "$look" "$view"
      wait_line "paper-$view-$look" shown
      shoot "paper-$view-$look.png"
      kill "$last"
      wait "$last" 2>/dev/null || true
    done
  done
fi

fresh_home light
start stream "$bin/main_window_shot" stream
wait_line stream done
shoot overlay-stream.png
stream_pid=$last

# The overlay after a refused request, and after an answer from the bank.
for state in failure bank; do
  fresh_home dark
  start "overlay-$state" "$bin/main_window_shot" "$state"
  wait_line "overlay-$state" done
  shoot "overlay-$state.png"
  kill "$last"
done

# The selector over the same desktop, the mouse held down mid-drag.
start selector "$bin/selector_probe"
wait_line selector shown
xdotool mousemove 360 260 mousedown 1 mousemove 520 380 mousemove 900 620
shoot selector-drag.png
xdotool mouseup 1
kill "$last" "$stream_pid" 2>/dev/null || true
sleep 0.3

fresh_home light
start box "$bin/theme_preview" ask
sleep 2
shoot dark-box.png
