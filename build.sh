#!/usr/bin/env bash
#   ./build.sh run    install what is needed, build, start Solvara
#   ./build.sh test   install what is needed, build, run every test
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-run}
scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
case $mode in
  run) exec build/bin/solvara ;;
  test) cd build && exec ctest --output-on-failure -j"$jobs" ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
