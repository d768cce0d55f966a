#!/bin/bash
# One shard of a vordex batch for each task of a Slurm array job; resubmitting it finishes what a
# lost node or a time limit cut off.
#SBATCH --job-name=vordex-shards
#SBATCH --array=1-20
#SBATCH --cpus-per-task=8
#SBATCH --time=02:00:00
#SBATCH --output=logs/shard-%a.log
#
# Submit from the study's folder (the logs/ folder must exist first):
#   mkdir -p logs results && sbatch job.sh
# Settings, from the environment (sbatch passes it on):
#   MANIFEST  the manifest (default study.csv)
#   RESULTS   the folder of the shards' results (default results)
#   VORDEX    the program (default: vordex on the PATH)
set -euo pipefail
manifest="${MANIFEST:-study.csv}"
results="${RESULTS:-results}"
vordex="${VORDEX:-vordex}"
mkdir -p "$results"
# --shard auto takes this task's place in the array (SLURM_ARRAY_TASK_ID, _MIN, _COUNT), and
# --jobs defaults to the task's cores (SLURM_CPUS_PER_TASK). Exit status 1 means a row failed or
# did not converge: its lines are in the results all the same. The score conversions of the rows
# with an equate cell go to equate-I.csv (only its header when the shard has none), which
# merge.sh joins as it joins the results.
exec "$vordex" batch "$manifest" --shard auto \
    --out "$results/shard-$SLURM_ARRAY_TASK_ID.csv" \
    --json "$results/shard-$SLURM_ARRAY_TASK_ID.jsonl" \
    --equate-out "$results/equate-$SLURM_ARRAY_TASK_ID.csv" --resume
