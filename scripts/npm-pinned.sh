# Sourced by the fetch scripts: one npm package tarball, pinned by version and
# checksum, kept in a folder of ours so later runs need no network.
#   npm_pinned_tarball PACKAGE VERSION SHA256 DIR   prints the tarball's path
npm_pinned_tarball() {
  local pkg=$1 version=$2 sha=$3 dir=$4
  local name
  name="$(echo "${pkg#@}" | tr '/' '-')-$version.tgz"
  mkdir -p "$dir"
  if [[ ! -f "$dir/$name" ]] || ! echo "$sha  $dir/$name" | sha256sum -c --status; then
    local tmp
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$pkg@$version" >/dev/null)
    if ! echo "$sha  $tmp/$name" | sha256sum -c --status; then
      rm -rf "$tmp"
      echo "$pkg@$version does not match its pinned checksum" >&2
      return 1
    fi
    mv "$tmp/$name" "$dir/$name"
    rm -rf "$tmp"
  fi
  echo "$dir/$name"
}
