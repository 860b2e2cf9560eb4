#!/bin/bash
# The Slurm scripts on a real cluster: starts a single-node Slurm cluster on this machine (munged,
# slurmctld and slurmd on localhost, everything in a scratch folder with a generated slurm.conf),
# submits a 4-shard sweep with submit.sh -w (sbatch --array, then the dependent merge) from the
# source tree with a relative fll: file and --jobs among its flags, into a folder that holds a
# previous run's table; compares the merged table, JSON and CSV byte for byte with the same run in
# one process and prints both times; then submits a run whose second shard fails, which submit.sh
# must report with that task's log. Stops everything it started, also on failure.
#
#   slurm_test.sh VELMORA_ARENA
set -euo pipefail

arena=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/velmora-slurm.XXXXXX)
source=$(cd "$here/../../.." && pwd)
flags=(--modes fuzzy,crisp,idle,fll:controllers/hunter.fll --matches 24 --seed 1 --minutes 3
       --sweep crisp.threat_limit=0.4:0.8:0.2 --sweep fuzzy.goto_attack=0.5,0.9)
shards=4
timeout=600
pids=()
ok=0

log() { echo "slurm_test: $*"; }

stop_all() {
  set +e
  if [ -n "${SLURM_CONF:-}" ] && [ ${#pids[@]} -gt 1 ]; then
    # Jobs first: their slurmstepd processes would outlive slurmd.
    scancel --quiet --full --user "$(id -un)" 2>/dev/null
    for _ in $(seq 50); do
      [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  # Daemons in the reverse order of their start, each by the id it was given.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  if [ $ok -eq 1 ]; then
    rm -rf "$work"
  else
    log "failed; the cluster's files and logs are kept in $work"
    for f in "$work"/*.log "$work"/*.out "$work"/out/*.log; do
      [ -f "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
    done
  fi
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/install-deps.sh slurm"; exit 1; }
done

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local limit=$1 what=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  log "$what did not happen within $limit s"
  return 1
}

user=$(id -un)
node=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool" "$work/out"
chmod 755 "$work"

# munge: a key of our own and a socket in the scratch folder, so that nothing of the machine's is
# touched.
mungekey --create --keyfile="$work/munge.key" --force
chmod 400 "$work/munge.key"
munged --foreground --force --key-file="$work/munge.key" --socket="$work/munge.socket" \
  --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge.seed" \
  >"$work/munged.out" 2>&1 &
pids+=($!)
wait_for 10 "munged answering" bash -c "munge -n -S \"$work/munge.socket\" | unmunge -S \"$work/munge.socket\""

cat >"$work/slurm.conf" <<CONF
ClusterName=velmora-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -c -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
wait_for 30 "slurmctld answering" bash -c 'scontrol ping | grep -q UP'
slurmd -D -f "$SLURM_CONF" -N "$node" >"$work/slurmd.out" 2>&1 &
pids+=($!)
wait_for 60 "the node becoming idle" bash -c '[ "$(sinfo -h -o %T)" = idle ]'
log "cluster up: node $node with $cpus CPUs, slurmctld and slurmd on 127.0.0.1"

# The same run in one process, for the comparison and the time. Both run from the source tree, so
# that the relative fll: path is the README's.
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)
(cd "$source" && "$arena" "${flags[@]}" --jobs 1 --json "$work/single.json" --csv "$work/single.csv" \
  >"$work/single.txt")
single=$(($(ms) - start))

# The output folder holds a previous run's table and a shard of it, which must not pass for this
# run's; --jobs among the run's flags is each shard's CPUs.
echo "a previous run's table" >"$work/out/table.txt"
cp "$work/single.json" "$work/out/shard-1.json"
start=$(ms)
(cd "$source" && timeout "$timeout" "$here/submit.sh" -w -n $shards -o "$work/out" -a "$arena" -- \
  "${flags[@]}" --jobs 2) >"$work/submit.out" 2>"$work/submit.err" ||
  { cat "$work/submit.out" "$work/submit.err"; log "submit.sh -w failed"; exit 1; }
sharded=$(($(ms) - start))
read -r array merge <"$work/submit.out"
log "submitted the shards as array job $array and the merge as job $merge; submit.sh said:"
sed 's/^/  /' "$work/submit.err" "$work/submit.out"
grep -q "previous run's files" "$work/submit.err" &&
  grep -qx "a previous run's table" "$work"/out/previous/*/table.txt ||
  { log "the previous run's table was not set aside"; exit 1; }
for k in $(seq $shards); do
  task=$(scontrol show job "${array}_$k" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | cut -d= -f2)
  cpus_k=$(scontrol show job "${array}_$k" 2>/dev/null | grep -o 'NumCPUs=[0-9]*' | cut -d= -f2)
  log "shard $k/$shards: $task on $cpus_k CPUs, $(grep -c '"mode"' "$work/out/shard-$k.json") matches"
  [ "$task" = COMPLETED ] && [ "$cpus_k" = 2 ] || { log "shard $k did not run on 2 CPUs"; exit 1; }
done
cat "$work/out"/velmora-merge-*.log

same=1
for pair in "single.txt out/table.txt" "single.json out/rows.json" "single.csv out/rows.csv"; do
  read -r a b <<<"$pair"
  if cmp "$work/$a" "$work/$b"; then
    log "$b is byte-identical to the one-process $a ($(wc -c <"$work/$a") bytes)"
  else
    same=0
    diff -u "$work/$a" "$work/$b" | head -n 40
  fi
done
[ $same -eq 1 ] || { log "the merged run differs from the one-process run"; exit 1; }
printf 'slurm_test: one process (--jobs 1): %d.%03d s; %d shards on Slurm (2 CPUs each, from sbatch to merged): %d.%03d s\n' \
  $((single / 1000)) $((single % 1000)) "$shards" $((sharded / 1000)) $((sharded % 1000))

# A shard that fails: an arena that fails as task 2 and plays as the others. submit.sh -w names
# the shard and shows its log, and exits 1; no table is left in the folder.
cat >"$work/failing-arena" <<SCRIPT
#!/bin/bash
if [ "\${SLURM_ARRAY_TASK_ID:-}" = 2 ]; then echo "task 2 breaks down here" >&2; exit 3; fi
exec "$arena" "\$@"
SCRIPT
chmod +x "$work/failing-arena"
rc=0
timeout "$timeout" "$here/submit.sh" -w -n 3 -o "$work/failing" -a "$work/failing-arena" -- \
  --modes idle --matches 3 --minutes 0.1 >"$work/failing.out" 2>"$work/failing.err" || rc=$?
log "a run whose shard 2 fails: submit.sh -w exit status $rc; it said:"
sed 's/^/  /' "$work/failing.err"
[ $rc -eq 1 ] && grep -q "shard 2/3 wrote no rows" "$work/failing.err" &&
  grep -q "task 2 breaks down here" "$work/failing.err" && [ ! -e "$work/failing/table.txt" ] ||
  { log "the failed shard was not reported"; exit 1; }
ok=1
log "passed"
