#!/usr/bin/env bash
# Runs the bundled example kb04-3pl-normal in a scratch directory and shows what it produced:
# the listing VORDEXNP.OUT and the first lines of the transformed item and ability files.
#
#   tools/run-example.sh [BINARY] [EXAMPLE]
#
# BINARY defaults to build/vordex, EXAMPLE to kb04-3pl-normal (any directory under examples/).
# The scratch directory is kept, so the files can be looked at afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/vordex}"
name="${2:-kb04-3pl-normal}"
if [[ ! -x "$bin" ]]; then
  echo "run-example: no program at $bin (build it first: make build)" >&2
  exit 1
fi
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
src="$root/examples/$name"
if [[ ! -f "$src/answers.txt" ]]; then
  echo "run-example: $src/answers.txt not found" >&2
  exit 1
fi

run="$(mktemp -d "${TMPDIR:-/tmp}/vordex-example-XXXXXX")"
find "$src" -mindepth 1 -maxdepth 1 -type f -exec cp {} "$run/" \;
inputs="$(cd "$run" && ls -A)"

echo "== Example $name, run in $run"
echo "== Answers (examples/$name/answers.txt), given to vordex on standard input:"
lines=$(wc -l < "$src/answers.txt")
sed 's/^/   | /' "$src/answers.txt" | head -n 25
if [[ $lines -gt 25 ]]; then echo "   | ... ($lines answers in all)"; fi
echo
status=0
(cd "$run" && "$bin" < answers.txt > console.txt 2> messages.txt) || status=$?
echo "== Console (standard output), last lines:"
tail -n 5 "$run/console.txt"
echo
echo "== Messages (standard error):"
cat "$run/messages.txt"
echo "== Exit status: $status"
echo
if [[ -f "$run/VORDEXNP.OUT" ]]; then
  echo "== Listing $run/VORDEXNP.OUT:"
  tr -d '\r' < "$run/VORDEXNP.OUT"
fi
for file in $(cd "$run" && ls -A); do
  case "$file" in VORDEXNP.OUT | console.txt | messages.txt) continue ;; esac
  grep -qxF "$file" <<<"$inputs" && continue
  echo
  echo "== $file (first 5 lines of $(wc -l < "$run/$file")):"
  head -n 5 "$run/$file" | tr -d '\r'
done
exit "$status"
