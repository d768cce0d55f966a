#!/usr/bin/env bash
# Peak memory of `vordex link` reading a large item CSV: a 255 MiB 3PL file of about 8.5 million
# rows (made here, fixed seed) linked onto the KB04 TO file, with and without --out; the figures
# go to docs/performance.md ("Memory of a large item file").
# Usage: tools/bench-memory.sh [VORDEX]   (default build/vordex)
set -euo pipefail
cd "$(dirname "$0")/.."
vordex=${1:-build/vordex}
[ -x /usr/bin/time ] || { echo "bench-memory: /usr/bin/time is needed (Debian package time)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir/big.csv" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1], 'w') as f:
    f.write('item,a,b,c\n')
    size, n = 11, 0
    while size < 255 * 2**20:
        line = '%d,%.6f,%.6f,%.4f\n' % (n % 100000, random.uniform(0.5, 2), random.uniform(-3, 3), random.uniform(0, .3))
        f.write(line)
        size += len(line)
        n += 1
PY
bytes=$(stat -c %s "$dir/big.csv")
rows=$(($(wc -l <"$dir/big.csv") - 1))
echo "bench-memory: $bytes bytes, $rows rows"
for extra in "" "--out $dir/out.csv"; do
  # shellcheck disable=SC2086
  /usr/bin/time -v "$vordex" link "$dir/big.csv" tests/link/data/kb04-3pl/to.csv --model 3pl --anchors 1-36 $extra \
    >/dev/null 2>"$dir/time.txt" || true
  kb=$(grep 'Maximum resident' "$dir/time.txt" | grep -oE '[0-9]+$')
  wall=$(grep 'Elapsed (wall' "$dir/time.txt" | awk '{print $NF}')
  awk -v kb="$kb" -v b="$bytes" -v w="$wall" -v e="${extra:+ --out}" \
    'BEGIN { printf "bench-memory: link%s: peak %.2f GB, %.1f times the file, %s wall\n", e, kb * 1024 / 1e9, kb * 1024 / b, w }'
done
