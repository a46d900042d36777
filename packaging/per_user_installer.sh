#!/bin/sh
# Solvara's per-user installer: the program's files follow this script as a
# gzip tar archive. It installs into the user's own folders without root:
#   ~/.local/opt/solvara         the program (bin/solvara, share/solvara)
#   ~/.local/bin/solvara         a link to it, found before /usr/bin on PATH
#   ~/.local/share/applications/solvara.desktop   the menu entry and the
#                                solvara:// handler, in place of the .deb's
# The system libraries it needs are those of the .deb's dependencies.
# Arguments (/SILENT, /CLOSEAPPLICATIONS, /NORESTART) are accepted and change
# nothing: it always runs without questions, waits for the running program
# to end and starts nothing afterwards.
set -eu
umask 022

home=${HOME:?HOME is not set}
target="$home/.local/opt/solvara"
bin_dir="$home/.local/bin"
apps="${XDG_DATA_HOME:-$home/.local/share}/applications"
mkdir -p "$home/.local/opt" "$bin_dir" "$apps"

# The running program (this user's, from this folder) must end first: its
# files are replaced. It quits by itself shortly after it started us.
waited=0
while :; do
  running=no
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/exe" 2>/dev/null || true)" = "$target/bin/solvara" ]; then running=yes; break; fi
  done
  [ "$running" = no ] && break
  waited=$((waited + 1))
  if [ "$waited" -gt 600 ]; then echo "Solvara 仍在运行，未安装" >&2; exit 1; fi
  sleep 0.1
done

# Unpacked beside the old copy, then swapped in, so a failure leaves the
# old program as it was.
new=$(mktemp -d "$home/.local/opt/.solvara-new.XXXXXX")
trap 'rm -rf "$new"' EXIT
line=$(awk '/^__PAYLOAD__$/ { print NR + 1; exit }' "$0")
tail -n +"$line" "$0" | tar -xzf - -C "$new"
chmod 755 "$new"
old=""
if [ -e "$target" ]; then
  old="$home/.local/opt/.solvara-old.$$"
  mv "$target" "$old"
fi
mv "$new" "$target"
trap - EXIT
[ -n "$old" ] && rm -rf "$old"

ln -sfn "$target/bin/solvara" "$bin_dir/solvara"
sed -e "s|@EXEC@|$target/bin/solvara|" -e "s|@ICON@|$target/share/solvara/app.png|" \
  "$target/share/solvara/solvara.desktop.in" >"$apps/solvara.desktop.part"
mv "$apps/solvara.desktop.part" "$apps/solvara.desktop"
exit 0
__PAYLOAD__
