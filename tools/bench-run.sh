#!/usr/bin/env bash
# Whole-process wall time of the largest run of each mode (100 anchor items, 99 points):
# the built program runs in a scratch directory on the example's files with its answers piped
# in, several times; the median (and the fastest and slowest run) is reported per mode.
#
# Usage: tools/bench-run.sh [BINARY] [RUNS]
#   BINARY  the program to time (default: build/vordex)
#   RUNS    timed runs per mode, after one untimed warm-up run (default: 21)
#
# The timer is hyperfine when it is installed, otherwise the shell's own `time` keyword, which
# reads the clock to the millisecond (/usr/bin/time reports only hundredths of a second, too
# coarse for runs of a few milliseconds). Every run must end with exit status 0 and leave its
# listing, or the script fails.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$here/build/vordex}"
runs="${2:-21}"
[[ -x "$bin" ]] || { echo "bench-run: no program at $bin" >&2; exit 2; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "bench-run: RUNS must be a positive number" >&2; exit 2; }
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vordex-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# Prints the median, fastest and slowest of the numbers (milliseconds) on standard input.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %7.2f ms   fastest %7.2f ms   slowest %7.2f ms   (%d runs)\n", m, v[1], v[NR], NR }'
}

# One timed run in the mode's scratch directory, its wall time in milliseconds on standard
# output; fails unless the run ends normally with a listing. Only the program itself is timed.
run_once() {
  local dir="$1" answers="$2" seconds
  rm -f "$dir/VORDEXNP.OUT"
  TIMEFORMAT=%3R
  seconds="$(cd "$dir" && { time "$bin" <"$answers" >/dev/null 2>&1; } 2>&1)" ||
    { echo "bench-run: the run in $dir failed" >&2; exit 1; }
  [[ -s "$dir/VORDEXNP.OUT" ]] || { echo "bench-run: the run in $dir left no listing" >&2; exit 1; }
  awk -v s="$seconds" 'BEGIN { printf "%.3f\n", s * 1000 }'
}

echo "program: $bin"
if command -v hyperfine >/dev/null 2>&1; then
  echo "timer: hyperfine"
else
  echo "timer: the shell's time keyword"
fi

for mode in 3pl graded nominal; do
  example="$here/examples/largest-$mode"
  dir="$scratch/$mode"
  mkdir -p "$dir"
  cp "$example"/*.dat "$dir"/
  answers="$example/answers.txt"
  run_once "$dir" "$answers" >/dev/null  # warm-up: the program and its files in the page cache
  printf '%-8s ' "$mode"
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --style none --runs "$runs" --export-json "$scratch/$mode.json" \
      "cd '$dir' && '$bin' <'$answers' >/dev/null 2>&1" >/dev/null
    python3 -c 'import json,sys; print("\n".join(str(t * 1000) for t in json.load(open(sys.argv[1]))["results"][0]["times"]))' \
      "$scratch/$mode.json" | summary
  else
    for ((r = 0; r < runs; r++)); do run_once "$dir" "$answers"; done | summary
  fi
done
