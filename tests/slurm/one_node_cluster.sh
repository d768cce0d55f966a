#!/usr/bin/env bash
# Runs examples/slurm on a real Slurm scheduler: a one-node cluster of its own (munged, slurmctld
# and slurmd in a scratch folder, on free ports), a 3-task array over a 300-row manifest with
# bootstrap standard errors (six rows also equating), the merge, and the merged results compared
# with one batch run in every cell but the seconds, the merged conversions byte for byte. Daemons
# that do not start fail the test with their logs.
#
# Usage: one_node_cluster.sh VORDEX SOURCE_DIR
set -euo pipefail
vordex="$(realpath "$1")"
source_dir="$(realpath "$2")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/vordex-slurm-XXXXXX")"
pids=()

fail() {
  echo "FAIL: $*" >&2
  for log in "$scratch"/munge/munged.log "$scratch"/*.log "$scratch"/*.out; do
    [ -f "$log" ] && { echo "---- $log" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}
stop_daemons() {
  # Each daemon by the pid it was started with, the node first, then the controller, then munge.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_daemons EXIT

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (tools/install-deps.sh installs slurm-wlm and munge)"
done
[ "$(id -u)" = 0 ] || fail "the one-node cluster runs its daemons as root; this test runs as $(id -un)"

cd "$scratch"
mkdir -p munge state spool study/forms study/logs study/results
chmod 700 munge

# munge: a key of its own and its own socket.
dd if=/dev/urandom of=munge/munge.key bs=1024 count=1 status=none
chmod 600 munge/munge.key
munged -F -f --socket="$scratch/munge/munge.socket" --key-file="$scratch/munge/munge.key" \
  --pid-file="$scratch/munge/munged.pid" --log-file="$scratch/munge/munged.log" \
  --seed-file="$scratch/munge/munged.seed" >munged.out 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S munge/munge.socket ] && break; sleep 0.1; done
[ -S munge/munge.socket ] || fail "munged did not start"

# Two free ports on the loopback interface, for the controller and the node.
read -r ctld_port node_port < <(/usr/bin/python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
cpus=6
cat >slurm.conf <<CONF
ClusterName=vordex$$
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
NodeName=vordexnode NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=vordex Nodes=vordexnode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$scratch/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" >slurmctld.out 2>&1 &
pids+=($!)
slurmd -D -N vordexnode -f "$SLURM_CONF" >slurmd.out 2>&1 &
pids+=($!)
state=""
for _ in $(seq 150); do
  state="$(sinfo -h -n vordexnode -o %t 2>/dev/null || true)"
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not come up (state '$state')"

# The study: KB04 X onto Y, 300 rows of other methods, each with a bootstrap; six rows, in every
# shard, also equate true scores (their bootstrap errors from the same samples).
cp "$source_dir/tests/link/data/kb04-3pl/from.csv" study/forms/x.csv
cp "$source_dir/tests/link/data/kb04-3pl/to.csv" study/forms/y.csv
/usr/bin/python3 - <<'PY'
methods = ['"mm,ms"', '"mm,sl"', 'hb', '"ms,sl"']
with open("study/study.csv", "w") as f:
    f.write("id,from,to,model,anchors,method,symmetric,se,bootstrap,seed,equate\n")
    for i in range(1, 301):
        f.write(f'row{i},forms/x.csv,forms/y.csv,3pl,"3,6,9,12,15,18,21,24,27,30,33,36",{methods[i % 4]},'
                f'{"true" if i % 5 == 0 and i % 4 != 0 else ""},bootstrap,200,{i},{"tse" if i % 50 == 1 else ""}\n')
PY

cd study
start=$(date +%s%N)
timeout 120 sbatch --wait --quiet --array=1-3 --cpus-per-task=2 --output=logs/shard-%a.log \
  --export=ALL,VORDEX="$vordex" "$source_dir/examples/slurm/job.sh" >"$scratch/sbatch.out" 2>&1 ||
  fail "the array job did not end well: $(cat "$scratch/sbatch.out"; cat logs/*.log 2>/dev/null)"
echo "array job of 3 tasks: $((($(date +%s%N) - start) / 1000000)) ms"
for i in 1 2 3; do
  [ -s "results/shard-$i.csv" ] || fail "task $i wrote no results: $(cat logs/shard-$i.log)"
  grep -q "^vordex batch" "logs/shard-$i.log" && fail "task $i: $(cat logs/shard-$i.log)"
done
VORDEX="$vordex" bash "$source_dir/examples/slurm/merge.sh" || fail "the merge failed"
"$vordex" batch study.csv --out single.csv --json single.jsonl --equate-out single-equate.csv --progress never ||
  fail "the single run failed"
cmp -s study-results-equate.csv single-equate.csv || fail "the merged conversions differ from the single run's"
[ "$(cut -d, -f1 single-equate.csv | uniq | wc -l)" = 7 ] || fail "the single run has not the six rows' conversions"

/usr/bin/python3 - <<'PY' || fail "the merged results differ from the single run"
import csv, json, sys
def rows(name):
    with open(name, newline="") as f:
        r = list(csv.reader(f))
    s = r[0].index("seconds")
    return [row[:s] + row[s + 1:] for row in r]
def objects(name):
    out = []
    with open(name) as f:
        for line in f:
            o = json.loads(line)
            o.pop("seconds")
            out.append(o)
    return out
merged, single = rows("study-results.csv"), rows("single.csv")
assert len(single) > 1 + 300 and len({r[0] for r in single[1:]}) == 300, len(single)
error, lines = single[0].index("error"), single[0].index("lines")
assert all(r[error] == "" for r in single[1:]), "a row failed"
# Each line carries its row's line count, the lines of that id.
from collections import Counter
count = Counter(r[0] for r in single[1:])
assert all(int(r[lines]) == count[r[0]] for r in single[1:]), "a row's line count is not its lines"
if merged != single:
    for a, b in zip(merged, single):
        if a != b: print("merged:", a, "\nsingle:", b, file=sys.stderr); break
    sys.exit(1)
if objects("study-results.jsonl") != objects("single.jsonl"):
    sys.exit(1)
# Byte for byte but the seconds: the lines with the seconds cut out are the same text.
import re
strip = lambda t: re.sub(r",[0-9]+\.[0-9]{3},", ",S,", t)
assert strip(open("study-results.csv").read()) == strip(open("single.csv").read())
print(f"merged {len(merged) - 1} result lines of 300 rows: the single run's")
PY
