#!/bin/bash
# Submits an arena run to Slurm as a job array of shards followed by a merge job, and prints the
# two job ids ("ARRAY_ID MERGE_ID"); with -w it then waits for the merge and says how the run
# ended: the table, or which shard failed with the end of that task's log (exit status 1).
#
#   submit.sh -n SHARDS -o OUT_DIR [-a ARENA] [-c CPUS_PER_SHARD] [-w] [-- SBATCH_OPTIONS...] \
#     -- ARENA_FLAGS...
# e.g.
#   submit.sh -n 16 -o /shared/sweep1 -- --modes fuzzy,crisp --matches 200 \
#     --sweep crisp.threat_limit=0.2:1:0.2
#
# OUT_DIR must be visible to every node; the shards' JSON, the logs and the merged table, rows.json
# and rows.csv land there, and a previous run's files there are moved into OUT_DIR/previous/.
# The tasks run in the folder submit.sh is started from, so relative paths among the flags
# (fll:FILE, --assets) mean what they mean here. --jobs N among the flags is each shard's CPUs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
shards="" out="" arena="" cpus="" wait_end=0
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "submit.sh: $*" >&2; exit 2; }
while getopts "n:o:a:c:wh" opt; do
  case $opt in
    n) shards=$OPTARG ;;
    o) out=$OPTARG ;;
    a) arena=$OPTARG ;;
    c) cpus=$OPTARG ;;
    w) wait_end=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ "$shards" =~ ^[1-9][0-9]*$ && -n "$out" ]] || usage
[[ -z "$cpus" || "$cpus" =~ ^[1-9][0-9]*$ ]] || usage
[ "${1:-}" = "--" ] && shift
# Options for sbatch itself (partition, account, time) come before a second "--".
sbatch_opts=()
if printf '%s\n' "$@" | grep -qx -- "--"; then
  while [ "$1" != "--" ]; do sbatch_opts+=("$1"); shift; done
  shift
fi
[ $# -gt 0 ] || usage

# The tasks add --shard, --jobs and --json of their own, which the arena takes once only: --jobs
# among the run's flags becomes the CPUs of each shard, the others would fail every task.
flags=()
while [ $# -gt 0 ]; do
  case $1 in
    --jobs=*) jobs=${1#--jobs=} ;;
    --jobs) [ $# -gt 1 ] || fail "--jobs needs a number"; jobs=$2; shift ;;
    --json|--json=*|--csv|--csv=*|--shard|--shard=*)
      fail "${1%%=*} is not a flag of the run: each task writes its shard, and the merge writes rows.json and rows.csv in $out" ;;
    *) flags+=("$1") ;;
  esac
  shift
done
if [ -n "${jobs:-}" ]; then
  [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "--jobs $jobs is not a number of CPUs"
  [ -z "$cpus" ] || [ "$cpus" = "$jobs" ] || fail "-c $cpus and --jobs $jobs disagree: give the CPUs of a shard once"
  cpus=$jobs
fi
cpus=${cpus:-1}

if [ -z "$arena" ]; then
  arena=$(command -v velmora-arena || true)
  [ -n "$arena" ] || fail "name the velmora-arena binary with -a"
fi
arena=$(cd "$(dirname "$arena")" && pwd)/$(basename "$arena")
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A previous run's files would read as this run's: its table until the merge replaces it, its
# shards as this run's where a task fails. They are kept, marked by the folder they move to.
previous=()
for f in "$out"/table.txt "$out"/table.txt.part "$out"/rows.json "$out"/rows.csv "$out"/FAILED.txt \
  "$out"/merge.err "$out"/shard-*.json "$out"/velmora-shard-*.log "$out"/velmora-merge-*.log; do
  [ -e "$f" ] && previous+=("$f")
done
if [ ${#previous[@]} -gt 0 ]; then
  keep=$out/previous/$(date -u +%Y%m%dT%H%M%SZ)-$$
  mkdir -p "$keep"
  mv "${previous[@]}" "$keep/"
  echo "submit.sh: the previous run's files in $out are moved to $keep" >&2
fi

export ARENA="$arena" ARENA_OUT="$out" ARENA_SHARDS="$shards"
ARENA_FLAGS=$(printf '%s\n' "${flags[@]}")
export ARENA_FLAGS
array=$(sbatch --parsable "${sbatch_opts[@]}" --array="1-$shards" --cpus-per-task="$cpus" \
  --chdir="$PWD" --output="$out/velmora-shard-%A_%a.log" --export=ALL "$here/arena_shards.sbatch")
array=${array%%;*}
# The merge runs whatever the shards' end, so that a failed shard is reported, not left silent.
export ARENA_ARRAY="$array"
merge=$(sbatch --parsable "${sbatch_opts[@]}" --dependency="afterany:$array" \
  --chdir="$PWD" --output="$out/velmora-merge-%j.log" --export=ALL "$here/arena_merge.sbatch")
merge=${merge%%;*}
echo "$array $merge"
[ $wait_end -eq 1 ] || exit 0

while squeue -h -j "$merge" -o %i 2>/dev/null | grep -q .; do sleep 1; done
if [ -f "$out/FAILED.txt" ]; then
  cat "$out/FAILED.txt" >&2
  exit 1
fi
if [ ! -f "$out/table.txt" ]; then
  echo "submit.sh: the merge job $merge ended without a table; its log:" >&2
  tail -n 20 "$out"/velmora-merge-"$merge".log >&2 2>/dev/null || true
  exit 1
fi
echo "submit.sh: merged $shards shards into $out/table.txt, rows.json and rows.csv"
