#!/usr/bin/env bash
# Runs `vordex link` on the Kolen & Brennan forms X and Y (CSV files) in a scratch directory and
# shows what it wrote: the table on the console, the JSON results, the CSV results and the picture.
#
#   tools/run-link-example.sh [BINARY]      (BINARY defaults to build/vordex)
#
# The scratch directory is kept, so the files can be looked at afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$root/build/vordex}"
if [[ ! -x "$bin" ]]; then
  echo "run-link-example: no program at $bin (build it first: make example)" >&2
  exit 1
fi
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
run="$(mktemp -d "${TMPDIR:-/tmp}/vordex-link-example-XXXXXX")"
cp "$root/tests/link/data/kb04-3pl/from.csv" "$root/tests/link/data/kb04-3pl/to.csv" "$run/"

command=(link from.csv to.csv --model 3pl --anchors 3,6,9,12,15,18,21,24,27,30,33,36
  --json results.json --csv results.csv --plot link.svg)
echo "== vordex link: Kolen & Brennan Form X (from.csv) onto Form Y (to.csv), 3PL, 12 anchors, run in $run"
echo "== from.csv (first 4 of $(wc -l < "$run/from.csv") lines):"
head -n 4 "$run/from.csv" | sed 's/^/   | /'
echo "== vordex ${command[*]}"
echo
status=0
(cd "$run" && "$bin" "${command[@]}") || status=$?
echo
echo "== Exit status: $status"
if [[ -f "$run/results.json" ]]; then
  echo
  echo "== results.json ($(wc -c < "$run/results.json") bytes on one line; its results, one method a line):"
  grep -o '"results":\[.*\]' "$run/results.json" | sed 's/},{/},\n  {/g'
fi
if [[ -f "$run/results.csv" ]]; then
  echo
  echo "== results.csv:"
  cat "$run/results.csv"
fi
if [[ -f "$run/link.svg" ]]; then
  echo
  echo "== link.svg: the anchors' characteristic curves before and after the link ($(wc -c < "$run/link.svg") bytes; open it in a browser)"
fi
exit "$status"
