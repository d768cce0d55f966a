#!/usr/bin/env bash
# Regenerates examples/<name>/expected/ by running the program on each example's answers.
#
#   tools/update-expected.sh [BINARY] [EXAMPLE...]
#
# BINARY defaults to build/vordex; with no EXAMPLE every directory under examples/ that holds
# an answers.txt is done. Each example runs in a scratch directory holding a copy of its input
# files; expected/ then receives the listing VORDEXNP.OUT, the console transcript stdout.txt,
# the messages stderr.txt and every file the run created. The listing keeps its date and time
# lines as they came: the end-to-end test masks them.
#
# Use it only after a reviewed change of the program's output, and read the diff
# (git diff examples/) before committing it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/vordex}"
[[ $# -gt 0 ]] && shift
if [[ ! -x "$bin" ]]; then
  echo "update-expected: no program at $bin (build it first: make build)" >&2
  exit 1
fi
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"

if [[ $# -gt 0 ]]; then
  names=("$@")
else
  names=()
  for dir in "$root"/examples/*/; do
    [[ -f "$dir/answers.txt" ]] && names+=("$(basename "$dir")")
  done
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/vordex-expected-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

for name in "${names[@]}"; do
  src="$root/examples/$name"
  if [[ ! -f "$src/answers.txt" ]]; then
    echo "update-expected: $src/answers.txt not found" >&2
    exit 1
  fi
  run="$scratch/$name"
  mkdir -p "$run"
  # The inputs: every file of the example except its expected results.
  find "$src" -mindepth 1 -maxdepth 1 -type f -exec cp {} "$run/" \;
  inputs="$(cd "$run" && ls -A)"
  status=0
  (cd "$run" && "$bin" < "$src/answers.txt" > "$scratch/$name.stdout" 2> "$scratch/$name.stderr") || status=$?
  if [[ $status -ne 0 ]]; then
    echo "update-expected: $name ended with exit status $status; expected/ left unchanged" >&2
    cat "$scratch/$name.stderr" >&2
    exit 1
  fi
  out="$src/expected"
  rm -rf "$out"
  mkdir -p "$out"
  mv "$scratch/$name.stdout" "$out/stdout.txt"
  mv "$scratch/$name.stderr" "$out/stderr.txt"
  for file in $(cd "$run" && ls -A); do
    grep -qxF "$file" <<<"$inputs" || cp "$run/$file" "$out/"
  done
  echo "$name: $(cd "$out" && ls | tr '\n' ' ')"
done
