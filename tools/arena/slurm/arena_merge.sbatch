#!/bin/bash
# The merge after every shard of an arena run has succeeded (submit.sh makes it depend on the
# array with afterok): checks that the shards form the whole run and writes its table, JSON and
# CSV, byte for byte what the run on one machine writes.
#SBATCH --job-name=velmora-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=%x-%j.log
set -euo pipefail

: "${ARENA:?}" "${ARENA_OUT:?}" "${ARENA_SHARDS:?}"
shards=()
for ((k = 1; k <= ARENA_SHARDS; k++)); do shards+=("$ARENA_OUT/shard-$k.json"); done
"$ARENA" merge "${shards[@]}" --json "$ARENA_OUT/rows.json" --csv "$ARENA_OUT/rows.csv" \
  >"$ARENA_OUT/table.txt"
echo "merged ${ARENA_SHARDS} shards into $ARENA_OUT/table.txt, rows.json and rows.csv"
