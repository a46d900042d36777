#!/usr/bin/env bash
#   ./build.sh run    install what is needed, build, start Solvara
#   ./build.sh test   install what is needed, build, run every test; then the
#                     Win32 platform tests under Wine (build-win32/); then the
#                     unit and X11 tests once more under AddressSanitizer and
#                     UndefinedBehaviorSanitizer (build-asan/)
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
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVARA_WERROR=OFF
  cmake --build build -j"$jobs"
  exec build/bin/solvara
fi

# Tested builds treat a warning as an error.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSOLVARA_WERROR=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The platform layer's Win32 backend, cross-built and tested under Wine.
scripts/wine-tests.sh "$jobs"

# The sanitizer tree: -O1 with debug lines for readable stacks, no
# benchmarks, only the unit and x11 tests (tests/CMakeLists.txt), and no
# -Werror: GCC's flow warnings (maybe-uninitialized) misfire on the
# instrumented code.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DSOLVARA_SANITIZE=ON -DSOLVARA_BUILD_BENCH=OFF -DSOLVARA_WERROR=OFF
cmake --build build-asan -j"$jobs"
cd build-asan && exec ctest --output-on-failure -j"$jobs" -L '^(unit|x11)$' -LE '^(web|webengine|pg|slow)$'
