#!/bin/bash
# The merge after every shard of an arena run has ended (submit.sh makes it depend on the array
# with afterany): when every shard wrote its rows, checks that they form the whole run and writes
# its table, JSON and CSV, byte for byte what the run on one machine writes; otherwise writes
# FAILED.txt naming each shard that failed with the end of its task's log, and fails.
#SBATCH --job-name=velmora-merge
#SBATCH --cpus-per-task=1
#SBATCH --output=%x-%j.log
set -euo pipefail

: "${ARENA:?}" "${ARENA_OUT:?}" "${ARENA_SHARDS:?}" "${ARENA_ARRAY:?}"
# submit.sh moved any previous run's shards away, and the arena writes a shard's JSON whole or not
# at all: a shard whose file is missing failed in this run.
shards=() failed=()
for ((k = 1; k <= ARENA_SHARDS; k++)); do
  shards+=("$ARENA_OUT/shard-$k.json")
  [ -f "$ARENA_OUT/shard-$k.json" ] || failed+=("$k")
done
if [ ${#failed[@]} -gt 0 ]; then
  {
    echo "velmora-merge: ${#failed[@]} of $ARENA_SHARDS shards failed (array job $ARENA_ARRAY); nothing was merged"
    for k in "${failed[@]}"; do
      log=$ARENA_OUT/velmora-shard-${ARENA_ARRAY}_$k.log
      echo "shard $k/$ARENA_SHARDS wrote no rows; the end of its log $log:"
      if [ -f "$log" ]; then tail -n 15 "$log" | sed 's/^/  /'; else echo "  (no log: the task never started)"; fi
    done
  } >"$ARENA_OUT/FAILED.txt"
  cat "$ARENA_OUT/FAILED.txt"
  exit 1
fi
# The table takes its name only once whole, so that a table in the folder is always a merged one.
if ! "$ARENA" merge "${shards[@]}" --json "$ARENA_OUT/rows.json" --csv "$ARENA_OUT/rows.csv" \
  >"$ARENA_OUT/table.txt.part" 2>"$ARENA_OUT/merge.err"; then
  { echo "velmora-merge: the merge refused the shards:"; sed 's/^/  /' "$ARENA_OUT/merge.err"; } \
    >"$ARENA_OUT/FAILED.txt"
  cat "$ARENA_OUT/FAILED.txt"
  exit 1
fi
mv "$ARENA_OUT/table.txt.part" "$ARENA_OUT/table.txt"
echo "merged ${ARENA_SHARDS} shards into $ARENA_OUT/table.txt, rows.json and rows.csv"
