#!/usr/bin/env bash
# The long reliability runs behind the short ones of reliability.sh, run by `make
# reliability-long` as `./scripts/reliability-long.sh <build-dir>`: twenty minutes of fuzzing the
# console (FUZZ_SECONDS), one simulated hour of play at 70 frames a second with every frame drawn
# (SOAK_SECONDS; about ten minutes on this machine), and valgrind over a longer session, the
# fuzzer on a core of its own meanwhile, and the arena's peak memory over three million matches.
# One verdict per run with its figures, then "N passed, N failed"; the logs stay in
# <build-dir>/reliability-logs/.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
FUZZ_SECONDS=${FUZZ_SECONDS:-1200}
SOAK_SECONDS=${SOAK_SECONDS:-3600}

build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "usage: $0 <build-dir>"; exit 2; }
bin=$build/bin
art=$build/e2e-artifacts
fuzz_build=${build}-fuzz
jobs=$(nproc)
work=$(mktemp -d /tmp/velmora-reliability-long.XXXXXX)
trap 'for j in $(jobs -p); do kill "$j" 2>/dev/null; done; rm -rf "$work"' EXIT
. "$root/tests/reliability/checks.sh"
. "$root/tests/reliability/arena_checks.sh"

[ -x "$bin/velmora-session" ] || { echo "no $bin/velmora-session: build first"; exit 2; }

start_check fuzz-console-long check_fuzz "$FUZZ_SECONDS"
# 500 "tank" and 500 "health" commands spread over the hour, besides the random typing.
run_check soak-hour check_session --seconds "$SOAK_SECONDS" --seed 1 --tanks 500 --healths 500 \
  --require-events --check-memory
run_check valgrind-long check_valgrind --frames 6000 --seed 4 --tanks 40 --healths 40 --require-events
run_check arena-million-matches check_arena_memory 1000000
collect_check fuzz-console-long
finish
