#!/usr/bin/env bash
# Builds the whole program and test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery: the first report fails its test) in build-sanitize/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD:-build-sanitize}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# float-cast-overflow is not part of "undefined" for every compiler; a real that does not fit
# the integer it is converted to is undefined behaviour, so ask for it explicitly.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORDEX_SANITIZE=ON -DVORDEX_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=float-cast-overflow" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build" && ctest --output-on-failure -j "$jobs"
