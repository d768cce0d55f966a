#!/bin/bash
# Merges the shards of job.sh into the whole study's results and score conversions, in manifest
# order; refuses (exit status 1, and says why) a row missing or twice, a row of another manifest,
# or a shard cut off.
#SBATCH --job-name=vordex-merge
#SBATCH --cpus-per-task=1
#SBATCH --time=00:10:00
#SBATCH --output=logs/merge.log
#
# After the array job: sbatch --dependency=afterany:JOBID merge.sh   (or run it by hand)
# Settings as in job.sh, and OUT (default study-results), the merged files' name without extension:
# OUT.csv and OUT.jsonl the results, OUT-equate.csv the conversions (when the shards wrote any).
set -euo pipefail
manifest="${MANIFEST:-study.csv}"
results="${RESULTS:-results}"
vordex="${VORDEX:-vordex}"
out="${OUT:-study-results}"
shopt -s nullglob
csv=("$results"/shard-*.csv)
json=("$results"/shard-*.jsonl)
equate=("$results"/equate-*.csv)
if [ ${#csv[@]} -eq 0 ]; then
  echo "merge.sh: no shard results in $results/" >&2
  exit 1
fi
# The conversions are told from the results by their header; they are merged into their own file.
conversions=()
if [ ${#equate[@]} -gt 0 ]; then
  conversions=("${equate[@]}" --equate-out "$out-equate.csv")
fi
exec "$vordex" batch "$manifest" --merge "${csv[@]}" "${json[@]}" "${conversions[@]}" \
    --out "$out.csv" --json "$out.jsonl"
