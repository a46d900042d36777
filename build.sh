#!/usr/bin/env bash
#   ./build.sh run    install what is needed, build, start Solvara
#   ./build.sh test   install what is needed, build, run every test
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
case $mode in
  run | test) ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
scripts/install-deps.sh
jobs=$(nproc)
if [[ $mode == run ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$jobs"
  exec build/bin/solvara
fi

# Tested builds treat a warning as an error.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVARA_WERROR=ON
cmake --build build -j"$jobs"
cd build && exec ctest --output-on-failure -j"$jobs"
