#!/usr/bin/env bash
# scripts/slurm-test.sh MAVO_CLI - starts a single-node Slurm (munge,
# slurmctld, slurmd, with every file in a temporary folder), submits the two
# job-array scripts of examples/scale (the training sweep and the sharded
# evaluation) and compares their results with the same work done in this
# process one step after the other: the same networks, the same result bytes.
#
# Exits 0 when both compare equal, 1 on a difference or a failed job, and
# 77 (skipped, with the reason) when Slurm or munge is not installed or
# cannot start here (a container without the rights it needs).
# Runs as root (SlurmUser=root) or as the user who owns the folder.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=$(readlink -f "${1:-$root/build/cli/mavo-cli}")
examples=$root/examples/scale

skip() {
    echo "[  SKIPPED ] slurm-test: optional tool missing: $*"
    exit 77
}
for tool in munged slurmctld slurmd sbatch squeue; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin:/sbin
    command -v "$tool" >/dev/null 2>&1 || skip "$tool (Debian slurm-wlm, munge) is not installed"
done

tmp=$(mktemp -d /tmp/mavo-slurm-XXXXXX)
chmod 755 "$tmp"
pids=()
cleanup() {
    for pidfile in "$tmp/slurmd.pid" "$tmp/slurmctld.pid" "$tmp/munged.pid"; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    sleep 0.5
    rm -rf "$tmp"
}
trap cleanup EXIT

# A free TCP port on 127.0.0.1.
free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# munge, with its own key, socket and files.
mkdir -p "$tmp/munge" "$tmp/state" "$tmp/spool" "$tmp/work"
chmod 700 "$tmp/munge"
dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge/munge.key"
socket=$tmp/munge/munge.socket
if ! munged --force --key-file="$tmp/munge/munge.key" --socket="$socket" --pid-file="$tmp/munged.pid" \
    --log-file="$tmp/munge/munged.log" --seed-file="$tmp/munge/munged.seed" >"$tmp/munge/start.log" 2>&1; then
    skip "a munged that can start here: $(tail -n 1 "$tmp/munge/start.log")"
fi

host=$(hostname -s)
cpus=$(nproc)
cat >"$tmp/slurm.conf" <<EOF
ClusterName=mavotest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=mavo Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$tmp/slurm.conf

slurmctld -i >"$tmp/slurmctld.start" 2>&1 || skip "a slurmctld that can start here: $(tail -n 1 "$tmp/slurmctld.start")"
slurmd >"$tmp/slurmd.start" 2>&1 || skip "a slurmd that can start here: $(tail -n 1 "$tmp/slurmd.start")"
for _ in $(seq 100); do
    state=$(sinfo -h -N -o %t 2>/dev/null | head -n 1 || true)
    [ "$state" = idle ] && break
    sleep 0.2
done
[ "${state:-}" = idle ] || skip "a Slurm node that comes up here (state '${state:-none}'): $(tail -n 2 "$tmp/slurmd.log" 2>/dev/null | tr '\n' ' ')"
echo "slurm-test: single-node Slurm up on $host with $cpus CPUs"

work=$tmp/work
cd "$work"

# The sweep: seeds x hidden sizes on XOR.
seeds="1 2 3"
hidden="2 3 5"
jobs=$(( $(wc -w <<<"$seeds") * $(wc -w <<<"$hidden") ))
start=$(date +%s.%N)
sbatch --wait --array=0-$((jobs - 1)) --output="$work/sweep-%a.log" \
    --export=ALL,MAVO_CLI="$cli",MAVO_DATA="$root/examples/xor.csv",MAVO_OUT="$work/sweep",MAVO_SEEDS="$seeds",MAVO_HIDDEN="$hidden",MAVO_EPOCHS=30000 \
    "$examples/slurm-sweep.sbatch" >/dev/null
sweep_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
for seed in $seeds; do
    for h in $hidden; do
        ref=$work/ref-s$seed-h$h.mvo
        "$cli" create 2 "$h" 1 -o "$ref" --seed "$seed" >/dev/null
        "$cli" train "$ref" "$root/examples/xor.csv" --max-epochs 30000 --quiet --json >/dev/null
        cmp -s "$ref" "$work/sweep/net-s$seed-h$h.mvo" ||
            { echo "slurm-test: FAILED: the network of seed $seed, hidden $h differs" >&2; exit 1; }
    done
done
echo "slurm-test: sweep of $jobs array tasks: the networks of the sequential runs (${sweep_seconds}s)"

# The sharded evaluation: 4 array tasks over one input, then joined in order.
"$cli" create 4 7 2 -o "$work/net.mvo" --seed 11 >/dev/null
{
    echo "4,2,40000"
    for i in $(seq 40000); do echo "$((i % 7)).25,-$((i % 5)).5,0.$i,1e-$((i % 9))"; done
} >"$work/in.csv"
"$cli" eval "$work/net.mvo" "$work/in.csv" -o "$work/ref.csv" --threads 1
start=$(date +%s.%N)
sbatch --wait --array=0-3 --output="$work/eval-%a.log" \
    --export=ALL,MAVO_CLI="$cli",MAVO_NET="$work/net.mvo",MAVO_INPUT="$work/in.csv",MAVO_OUT="$work/eval",MAVO_SHARDS=4 \
    "$examples/slurm-eval.sbatch" >/dev/null
"$examples/slurm-eval-join.sh" "$work/eval" 4 >"$work/joined.csv"
eval_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
cmp -s "$work/ref.csv" "$work/joined.csv" ||
    { echo "slurm-test: FAILED: the joined evaluation differs from one evaluation" >&2; exit 1; }
echo "slurm-test: evaluation in 4 array tasks, joined: the bytes of one evaluation (${eval_seconds}s)"
