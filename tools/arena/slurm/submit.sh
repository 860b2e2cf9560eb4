#!/bin/bash
# Submits an arena run to Slurm as a job array of shards followed by a dependent merge job, and
# prints the two job ids ("ARRAY_ID MERGE_ID").
#
#   submit.sh -n SHARDS -o OUT_DIR [-a ARENA] [-c CPUS_PER_SHARD] [-- SBATCH_OPTIONS...] \
#     -- ARENA_FLAGS...
# e.g.
#   submit.sh -n 16 -o /shared/sweep1 -- --modes fuzzy,crisp --matches 200 \
#     --sweep crisp.threat_limit=0.2:1:0.2
#
# OUT_DIR must be visible to every node; the shards' JSON, the logs and the merged table, rows.json
# and rows.csv land there.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
shards="" out="" arena="" cpus=1
usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts "n:o:a:c:h" opt; do
  case $opt in
    n) shards=$OPTARG ;;
    o) out=$OPTARG ;;
    a) arena=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ "$shards" =~ ^[1-9][0-9]*$ && -n "$out" ]] || usage
[[ "$cpus" =~ ^[1-9][0-9]*$ ]] || usage
[ "${1:-}" = "--" ] && shift
# Options for sbatch itself (partition, account, time) come before a second "--".
sbatch_opts=()
if printf '%s\n' "$@" | grep -qx -- "--"; then
  while [ "$1" != "--" ]; do sbatch_opts+=("$1"); shift; done
  shift
fi
[ $# -gt 0 ] || usage

if [ -z "$arena" ]; then
  arena=$(command -v velmora-arena || true)
  [ -n "$arena" ] || { echo "submit.sh: name the velmora-arena binary with -a" >&2; exit 2; }
fi
arena=$(cd "$(dirname "$arena")" && pwd)/$(basename "$arena")
mkdir -p "$out"
out=$(cd "$out" && pwd)

export ARENA="$arena" ARENA_OUT="$out" ARENA_SHARDS="$shards"
ARENA_FLAGS=$(printf '%s\n' "$@")
export ARENA_FLAGS
array=$(sbatch --parsable "${sbatch_opts[@]}" --array="1-$shards" --cpus-per-task="$cpus" \
  --chdir="$out" --export=ALL "$here/arena_shards.sbatch")
array=${array%%;*}
merge=$(sbatch --parsable "${sbatch_opts[@]}" --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --chdir="$out" --export=ALL "$here/arena_merge.sbatch")
merge=${merge%%;*}
echo "$array $merge"
