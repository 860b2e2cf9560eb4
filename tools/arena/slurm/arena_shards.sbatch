#!/bin/bash
# One array task per shard of an arena run: task K of N plays the K-th slice of the work and
# writes its rows for the merge job. Submitted by submit.sh, which sets the array, the working
# folder (the one it was started from) and the log in ARENA_OUT, and exports ARENA (the
# velmora-arena binary), ARENA_OUT (a folder every node can write) and ARENA_FLAGS (the run's
# flags, one per line, so that no flag is split or globbed).
#SBATCH --job-name=velmora-shard
#SBATCH --cpus-per-task=1
#SBATCH --output=%x-%A_%a.log
set -euo pipefail

: "${ARENA:?}" "${ARENA_OUT:?}" "${ARENA_FLAGS:?}"
: "${SLURM_ARRAY_TASK_ID:?this script runs as a task of a job array}"
mapfile -t flags <<<"$ARENA_FLAGS"
# The array is 1..N, so the task count is N; a worker per CPU given to the task.
exec "$ARENA" "${flags[@]}" --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --json "$ARENA_OUT/shard-$SLURM_ARRAY_TASK_ID.json"
