#!/usr/bin/env bash
# Fetches the Fluent System Icons SVGs from their npm package into
# third_party/fluent-icons. The build copies the few icons the program draws
# beside the binaries. Idempotent, and quick when done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

pkg=@fluentui/svg-icons
version=1.1.343
tgz_sha256=50f442c6aebe83383b39fccbc1d13f16de2587e805cbe088d932990c2a0e15c0

dir="$root/third_party/fluent-icons"
if [[ -f "$dir/package/.stamp" && "$(cat "$dir/package/.stamp")" == "$version" ]]; then
  exit 0
fi

. "$root/scripts/npm-pinned.sh"
tgz=$(npm_pinned_tarball "$pkg" "$version" "$tgz_sha256" "$dir")
# Unpack beside, then swap, so an interrupted run never leaves half a folder
# with a stamp.
rm -rf "$dir/package" "$dir/unpack"
mkdir -p "$dir/unpack"
tar -xzf "$tgz" -C "$dir/unpack"
echo "$version" >"$dir/unpack/package/.stamp"
mv "$dir/unpack/package" "$dir/package"
rmdir "$dir/unpack"
echo "fetch-icons: icons in ${dir#$root/}/package/icons"
