#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a bounded time.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  targets to run (default: format output input anchors run link_items link_cli manifest mixed_items equate chain_plan calibration)
#   FUZZ_JOBS     parallel fuzzing processes per target (default 1; libFuzzer fork mode above 1)
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_SEED     libFuzzer's seed (default: a new one each run). With a seed set, a target tries the
#                 same inputs in the same order on every machine, a slower one fewer of them, so a
#                 run that passed here passes on CI; without one, every run explores new ground.
# Saved findings are replayed first. A crash, a sanitizer report, a hang (over 1 s), or a harness
# finding fails the script; the input is left in $FUZZ_BUILD/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-format output input anchors run link_items link_cli manifest mixed_items equate chain_plan calibration}
jobs=${FUZZ_JOBS:-1}
seed=${FUZZ_SEED:-}

# The sources use std::source_location, which clang supports from version 15 on; the fuzzer
# runtime comes with the compiler-rt package of the same version.
probe() {
  local cxx=$1 dir
  command -v "$cxx" >/dev/null || return 1
  dir=$(mktemp -d)
  cat >"$dir/p.cpp" <<'SRC'
#include <cstddef>
#include <cstdint>
#include <source_location>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  return int(std::source_location::current().line()) * 0;
}
SRC
  if "$cxx" -std=c++20 -fsanitize=fuzzer,address,undefined "$dir/p.cpp" -o "$dir/p" >/dev/null 2>&1; then
    rm -rf "$dir"; return 0
  fi
  rm -rf "$dir"; return 1
}
find_clang() {
  local v
  for v in "${CXX_FUZZ:-}" clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15; do
    [ -n "$v" ] && probe "$v" && { echo "$v"; return 0; }
  done
  return 1
}
cxx=$(find_clang) || {
  echo "fuzz: installing clang-16 and its fuzzer runtime"
  if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev >/dev/null
  cxx=$(find_clang) || { echo "fuzz: no clang++ with libFuzzer and std::source_location" >&2; exit 1; }
}
cc=${cxx/clang++/clang}
echo "fuzz: compiler $cxx"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORDEX_FUZZ=ON -DVORDEX_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_all -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Scratch directories for the targets that write files: in memory where the machine has it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm/vordex-fuzz-$$
else
  export TMPDIR=$build/tmp
fi
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in $targets; do
  bin=$build/fuzz/fuzz_$t
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  log=$build/logs/$t.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"

  # Saved findings first: each must now have a normal outcome.
  regressions=()
  if [ -d "fuzz/regressions/$t" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "fuzz/regressions/$t" -type f ! -name '*.md' -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ] && ! "$bin" -runs=1 "${regressions[@]}" >"$build/logs/$t.regressions.log" 2>&1; then
    echo "fuzz: $t: a saved finding fails again (see $build/logs/$t.regressions.log)"
    status=1
    continue
  fi

  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  mode=()
  [ "$jobs" -gt 1 ] && mode=(-fork="$jobs")
  [ -n "$seed" ] && mode+=(-seed="$seed")
  max_len=4096
  [ "$t" = run ] && max_len=16384
  if "$bin" "${mode[@]}" "${dict[@]}" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
      -max_len=$max_len -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    # The last status line: "#<executions> ... cov: N ft: N ..." (fork mode: the union of all jobs).
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    execs=$(echo "$last" | grep -oE '^#[0-9]+' | tr -d '#' || true)
    cov=$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    echo "fuzz: $t: ${seconds}s, ${execs:-0} executions, $cov, no finding"
  else
    echo "fuzz: $t: FINDING (log $log, input in $artifacts/)"
    grep -E 'FINDING|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|Test unit written' "$log" | head -5
    status=1
  fi
done
exit $status
