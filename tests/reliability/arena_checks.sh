# The arena's checks for scripts/reliability.sh (sourced, not run): the published numbers must not
# depend on the build, and a run that is stopped, killed or broken must say so and leave no
# half-written results behind. Each check prints what it measured on "| " lines.

# The reference outputs and the flags that made them (see tests/golden/arena/golden_test.cmake).
golden=$root/tests/golden/arena
busy_flags=(--modes fuzzy,crisp,idle --matches 4 --seed 100 --minutes 3 --spawn-every 4)

# The arena built for this very CPU (-march=native lets the compiler use FMA and wider vectors)
# prints the same table, JSON and CSV as the committed reference: the "busy" flags are the ones
# whose numbers change when multiply-adds are fused.
check_arena_native() {
  local native=${build}-native
  cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-march=native \
    -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null || return 1
  cmake --build "$native" --target velmora-arena -j "$jobs" >"$work/native-build.txt" 2>&1 ||
    { tail -20 "$work/native-build.txt"; return 1; }
  local out=$work/native
  mkdir -p "$out"
  (cd "$out" && "$native/bin/velmora-arena" "${busy_flags[@]}" --jobs "$jobs" \
    --json busy.json --csv busy.csv >busy.txt 2>busy.err) || { cat "$out/busy.err"; return 1; }
  # The program version changes with every commit; the reference holds "VERSION" in its place.
  sed -i 's/^  "version": "[^"]*",$/  "version": "VERSION",/' "$out/busy.json"
  local fma=no
  grep -q -w fma /proc/cpuinfo && fma=yes
  echo "| built with -march=native in $native; this CPU has FMA: $fma"
  # The program version in the JSON changes with every commit; the reference holds "VERSION".
  sed -i 's/^  "version": "[^"]*",$/  "version": "VERSION",/' "$out/busy.json"
  local ok=0
  for ext in txt json csv; do
    if cmp -s "$golden/busy.$ext" "$out/busy.$ext"; then
      echo "| busy.$ext: identical to the reference"
    else
      echo "| busy.$ext: differs from the reference"
      diff "$golden/busy.$ext" "$out/busy.$ext" | head -20
      ok=1
    fi
  done
  return $ok
}

# A folder of the game's images for one check; its path also marks that check's processes, which
# share the arena's command line.
arena_assets() {
  local dir=$work/arena-$1
  mkdir -p "$dir/out" && cp "$bin"/*.png "$dir/" && echo "$dir"
}

# arena_left MARKER: how many processes of the check are still there.
arena_left() { pgrep -f -- "--assets $1" | wc -l; }

# now: seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# took T0 T1: the seconds from T0 to T1, to the millisecond; within T0 T1: true when under a second.
took() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
within() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b - a < 1) }'; }

# A long batch into an existing file, a signal to it (and with a process group, to its workers
# too, as Ctrl-C in a terminal does) once the workers are playing: it stops within a second with
# exit status 128 + the signal and one line saying so, no process is left, and the file of the
# earlier run is intact, with no temporary file beside it.
# arena_signal NAME SIGNAL JOBS GROUP(0/1)
arena_signal() {
  local name=$1 sig=$2 jobs=$3 group=$4
  local dir
  dir=$(arena_assets "$name") || return 1
  echo "earlier run" >"$dir/out/rows.json"
  if [ "$group" = 1 ]; then
    setsid "$bin/velmora-arena" --assets "$dir" --minutes 300 --matches 30 --jobs "$jobs" \
      --json "$dir/out/rows.json" >"$dir/out.txt" 2>"$dir/err.txt" &
  else
    "$bin/velmora-arena" --assets "$dir" --minutes 300 --matches 30 --jobs "$jobs" \
      --json "$dir/out/rows.json" >"$dir/out.txt" 2>"$dir/err.txt" &
  fi
  local pid=$! workers=0
  for _ in $(seq 100); do
    workers=$(pgrep -P "$pid" | wc -l)
    [ "$workers" -ge "$jobs" ] && break
    sleep 0.05
  done
  sleep 0.3
  local t0 t1 rc
  t0=$(now)
  if [ "$group" = 1 ]; then kill -s "$sig" -- "-$pid"; else kill -s "$sig" "$pid"; fi
  wait "$pid"
  rc=$?
  t1=$(now)
  sleep 0.2
  local left
  left=$(arena_left "$dir")
  local expected=$((128 + $(kill -l "$sig")))
  echo "| --jobs $jobs, $workers workers, SIG$sig$([ "$group" = 1 ] && echo " to the process group"):" \
    "stopped in $(took "$t0" "$t1") s, exit $rc, processes left $left"
  echo "| stderr: $(tr "\n" " " <"$dir/err.txt")"
  echo "| rows.json afterwards: $(cat "$dir/out/rows.json"); other files in its folder: $(ls -A "$dir/out" | grep -vc '^rows.json$')"
  [ "$rc" -eq "$expected" ] && [ "$left" -eq 0 ] && grep -q "stopped by SIG$sig" "$dir/err.txt" &&
    [ "$(cat "$dir/out/rows.json")" = "earlier run" ] && [ "$(ls -A "$dir/out")" = rows.json ] &&
    within "$t0" "$t1"
}

# signal_one NAME SIGNAL DELAY COMMAND...: the command, stopped by the signal DELAY seconds in,
# must exit within a second with 128 + the signal.
signal_one() {
  local name=$1 sig=$2 delay=$3
  shift 3
  "$@" >/dev/null 2>"$work/$name.err" &
  local pid=$!
  sleep "$delay"
  local t0 t1 rc
  t0=$(now)
  kill -s "$sig" "$pid"
  wait "$pid"
  rc=$?
  t1=$(now)
  echo "| $name, SIG$sig: stopped in $(took "$t0" "$t1") s, exit $rc;" \
    "stderr: $(tr "\n" " " <"$work/$name.err")"
  [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] && within "$t0" "$t1"
}

# A long recording with nobody at the keys: an hour of the classic match, its end checksum
# unknown, so that a replay of it runs for a long while before it says it diverged.
long_recording() {
  printf '%s\n' "velmora-recording 1 program=check kind=match seed=1 dt=0.014285714285714285 mode=user minutes=60 spawn-every=10" \
    "frame 0 d:UP" "end 252000 complete 0000000000000000 kills=0 deaths=0 packs=0 shells=0" >"$1"
}

# The replays of --players, and the game's own headless replay, stop as the batch does.
check_replay_stop() {
  local ok=0
  long_recording "$work/long.vrec"
  # The idle match of the recording's hour takes some seconds; the replay comes after it.
  signal_one players-replay INT 12 "$bin/velmora-arena" --modes idle --jobs 1 \
    --players "$work/long.vrec" || ok=1
  signal_one headless-replay INT 1 env SDL_VIDEODRIVER=dummy "$bin/velmora" --replay \
    "$work/long.vrec" --headless || ok=1
  signal_one headless-replay-term TERM 1 env SDL_VIDEODRIVER=dummy "$bin/velmora" --replay \
    "$work/long.vrec" --headless || ok=1
  return $ok
}

check_arena_stop() {
  local ok=0
  arena_signal ctrl-c-1 INT 1 1 || ok=1
  arena_signal ctrl-c-15 INT 15 1 || ok=1
  arena_signal sigterm TERM 4 0 || ok=1
  arena_signal sighup HUP 4 0 || ok=1
  return $ok
}

# SIGKILL, which nothing can catch: of the arena itself (its workers must go with it), and of one
# worker (the arena stops the others at once and fails, naming the cause).
check_arena_kill() {
  local dir ok=0
  dir=$(arena_assets kill-parent) || return 1
  echo "earlier run" >"$dir/out/rows.json"
  "$bin/velmora-arena" --assets "$dir" --minutes 300 --matches 30 --jobs 8 \
    --json "$dir/out/rows.json" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 100); do [ "$(pgrep -P "$pid" | wc -l)" -ge 8 ] && break; sleep 0.05; done
  local t0 t1 left=1
  t0=$(now)
  kill -KILL "$pid"
  for _ in $(seq 100); do
    left=$(arena_left "$dir")
    [ "$left" -eq 0 ] && break
    sleep 0.01
  done
  t1=$(now)
  echo "| SIGKILL of the arena: its workers gone in $(took "$t0" "$t1") s, processes left $left;" \
    "rows.json: $(cat "$dir/out/rows.json"), other files: $(ls -A "$dir/out" | grep -vc '^rows.json$')"
  [ "$left" -eq 0 ] && [ "$(ls -A "$dir/out")" = rows.json ] || ok=1

  dir=$(arena_assets kill-worker) || return 1
  echo "earlier run" >"$dir/out/rows.json"
  "$bin/velmora-arena" --assets "$dir" --minutes 300 --matches 30 --jobs 8 \
    --json "$dir/out/rows.json" >/dev/null 2>"$dir/err.txt" &
  pid=$!
  for _ in $(seq 100); do [ "$(pgrep -P "$pid" | wc -l)" -ge 8 ] && break; sleep 0.05; done
  local worker rc
  worker=$(pgrep -P "$pid" | head -1)
  t0=$(now)
  kill -KILL "$worker"
  wait "$pid"
  rc=$?
  t1=$(now)
  left=$(arena_left "$dir")
  echo "| SIGKILL of one worker: the arena ended in $(took "$t0" "$t1") s with exit $rc," \
    "processes left $left; stderr: $(tr "\n" " " <"$dir/err.txt"); rows.json: $(cat "$dir/out/rows.json")"
  [ "$rc" -eq 1 ] && [ "$left" -eq 0 ] && grep -q 'signal 9' "$dir/err.txt" &&
    [ "$(cat "$dir/out/rows.json")" = "earlier run" ] && within "$t0" "$t1" || ok=1
  return $ok
}

# Two runs at once into one file: it ends as the whole output of one of them, never a mixture.
check_arena_two_runs() {
  local dir
  dir=$(arena_assets two-runs) || return 1
  local flags=(--assets "$dir" --matches 40 --minutes 0.2 --jobs 4 --json "$dir/out/rows.json")
  "$bin/velmora-arena" "${flags[@]}" --seed 1 >/dev/null 2>"$dir/a.err" &
  local a=$!
  "$bin/velmora-arena" "${flags[@]}" --seed 1000 >/dev/null 2>"$dir/b.err" &
  local b=$!
  wait "$a"
  local ra=$?
  wait "$b"
  local rb=$?
  local seed
  seed=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); s={m["seed"] for m in d["matches"]}; print(min(s), len(d["matches"]))' "$dir/out/rows.json" 2>&1)
  echo "| exits $ra and $rb; rows.json parses as one run: first seed and rows $seed;" \
    "other files: $(ls -A "$dir/out" | grep -vc '^rows.json$')"
  [ "$ra" -eq 0 ] && [ "$rb" -eq 0 ] && { [ "$seed" = "1 120" ] || [ "$seed" = "1000 120" ]; } &&
    [ "$(ls -A "$dir/out")" = rows.json ]
}

# The table written to a full disk: exit 1 with the reason, the rows in place all the same.
check_arena_full_stdout() {
  local dir
  dir=$(arena_assets dev-full) || return 1
  "$bin/velmora-arena" --assets "$dir" --matches 2 --minutes 0.05 --json "$dir/out/rows.json" \
    >/dev/full 2>"$dir/err.txt"
  local rc=$?
  echo "| > /dev/full: exit $rc, stderr: $(tr "\n" " " <"$dir/err.txt"); rows.json: $(wc -c <"$dir/out/rows.json") bytes"
  [ "$rc" -eq 1 ] && grep -q 'stdout' "$dir/err.txt"
}

# Broken images in the images folder, each in a way that once made sprites of 0 x 0 and another
# game with exit status 0: the arena fails before the first match, naming the file.
check_arena_broken_image() {
  local ok=0 how
  for how in empty text truncated; do
    local dir
    dir=$(arena_assets "broken-$how") || return 1
    case $how in
      empty) : >"$dir/SmallTank.png" ;;
      text) echo "This is not an image." >"$dir/SmallTank.png" ;;
      truncated) head -c 60 "$bin/SmallTank.png" >"$dir/SmallTank.png" ;;
    esac
    echo "earlier run" >"$dir/out/rows.json"
    "$bin/velmora-arena" --assets "$dir" --matches 2 --minutes 0.05 --jobs 3 \
      --json "$dir/out/rows.json" >/dev/null 2>"$dir/err.txt"
    local rc=$?
    echo "| SmallTank.png $how: exit $rc, stderr: $(tr "\n" " " <"$dir/err.txt"); rows.json: $(cat "$dir/out/rows.json")"
    [ "$rc" -eq 1 ] && grep -q 'SmallTank.png' "$dir/err.txt" &&
      [ "$(cat "$dir/out/rows.json")" = "earlier run" ] || ok=1
  done
  return $ok
}

# Seed 0 is a scenario of its own (the C library's srand takes 0 for 1).
check_arena_seed_zero() {
  local dir
  dir=$(arena_assets seeds) || return 1
  local s
  for s in 0 1; do
    "$bin/velmora-arena" --assets "$dir" --modes crisp --matches 1 --seed $s --minutes 0.5 \
      --spawn-every 2 --jobs 1 --csv "$dir/out/seed$s.csv" >/dev/null 2>&1 || return 1
  done
  local zero one
  zero=$(tail -1 "$dir/out/seed0.csv" | cut -d, -f3-)
  one=$(tail -1 "$dir/out/seed1.csv" | cut -d, -f3-)
  echo "| seed 0: $(tail -1 "$dir/out/seed0.csv" | cut -d, -f1-9)"
  echo "| seed 1: $(tail -1 "$dir/out/seed1.csv" | cut -d, -f1-9)"
  [ -n "$zero" ] && [ "$zero" != "$one" ]
}

# peak_rss_kb COMMAND...: runs the command and prints the peak resident set of it (and its
# children) in kilobytes on the last line of its output.
peak_rss_kb() {
  python3 -c 'import resource, subprocess, sys
code = subprocess.run(sys.argv[1:]).returncode
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(code)' "$@"
}

# A Bullet.png of 8192 x 8192 pixels once made every shell a texture of 256 MB: it is now refused
# (the game names it on its console and plays on), and a 2048-pixel one, the largest taken, is one
# texture shared by every shell. The image of 16 MiB is held a few times over (the decoded file,
# the renderer's texture, the direct drawing's pixels and their ink mask), never once per shell:
# ten shells each holding a copy would pass the bound of 160 MiB, and a session fires hundreds.
check_big_bullet() {
  local ok=0 side
  for side in 8192 2048; do
    local dir
    dir=$(arena_assets "bullet-$side") || return 1
    python3 - "$dir/Bullet.png" "$side" <<'PYEOF' || return 1
import struct, sys, zlib
path, side = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = (b"\0" + b"\x40\x40\x40\xff" * side) * side
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                       + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
PYEOF
    local out=$dir/session.txt
    peak_rss_kb "$bin/velmora-session" --dir "$dir" --frames 700 --seed 3 --tanks 10 --render-every 1 \
      --dump-console >"$out" 2>&1
    local rc=$? rss
    rss=$(tail -1 "$out")
    echo "| Bullet.png $side x $side: exit $rc, peak RSS $((rss / 1024)) MiB," \
      "$(grep -m1 '^sprites: bullet' "$out"), $(grep -c 'Texture Failed to load' "$out") failed loads reported"
    [ "$rc" -eq 0 ] && [ "$rss" -lt $((160 * 1024)) ] || ok=1
  done
  return $ok
}

# check_arena_memory MATCHES: the peak resident set of a batch of MATCHES one-frame matches per
# mode with --json, whose rows are written out one at a time.
check_arena_memory() {
  local dir
  dir=$(arena_assets memory) || return 1
  echo "| \$ velmora-arena --matches $1 --minutes 0.0002 --json rows.json"
  peak_rss_kb "$bin/velmora-arena" --assets "$dir" --matches "$1" --minutes 0.0002 \
    --json "$dir/out/rows.json" >"$dir/out.txt" 2>"$dir/err.txt"
  local rc=$?
  echo "| exit $rc, peak RSS $(( $(tail -1 "$dir/out.txt") / 1024 )) MiB, rows.json $(( $(wc -c <"$dir/out/rows.json") / 1048576 )) MiB"
  echo "| $(tr '\n' ' ' <"$dir/err.txt")"
  rm -f "$dir/out/rows.json"
  [ "$rc" -eq 0 ]
}

# An FLL file of 20,000 rules whose fault is on its last line: refused with that line, after a few
# imports of the file rather than one per line (the check allows a minute; it takes seconds), and a
# rule of 20,000 `and`s refused with a message instead of overflowing fuzzylite's stack.
check_fll_long_file() {
  local long=$work/long.fll deep=$work/deep.fll
  {
    cat "$root/controllers/hunter.fll"
    for _ in $(seq 20000); do echo "  rule: if health is low then run is desirable with 0.5"; done
    echo "InputVariable: oops"
    echo "  range: 0 lots"
  } >"$long"
  local lines
  lines=$(wc -l <"$long")
  local start end rc
  start=$(now)
  "$bin/velmora-arena" --modes "fll:$long" --matches 1 >/dev/null 2>"$work/long.err"
  rc=$?
  end=$(now)
  echo "| $lines-line file, fault on line $lines: exit $rc in $(took "$start" "$end") s: $(head -1 "$work/long.err")"
  { cat "$root/controllers/hunter.fll"; printf '  rule: if health is low'
    for _ in $(seq 20000); do printf ' and health is low'; done; echo ' then run is desirable'; } >"$deep"
  "$bin/velmora-arena" --modes "fll:$deep" --matches 1 >/dev/null 2>"$work/deep.err"
  local deep_rc=$?
  echo "| rule of 20000 and: exit $deep_rc: $(head -1 "$work/deep.err")"
  [ $rc -eq 2 ] && grep -q "long.fll:$lines: \[conversion error\]" "$work/long.err" &&
    awk -v a="$start" -v b="$end" 'BEGIN { exit !(b - a < 60) }' &&
    [ $deep_rc -eq 2 ] && grep -q 'at most 1000' "$work/deep.err"
}

# A sweep of 10,000 points writes its tables and JSON for some seconds after its few matches are
# played; a signal in that phase stops it within a second with 128 + the signal, and the files of
# the earlier run stay as they were, with nothing beside them. Each signal comes at another moment
# of the writing (the tables, then the JSON).
# sweep_write_signal SIGNAL DELAY: the signal DELAY seconds after the last worker is gone.
sweep_write_signal() {
  local sig=$1 delay=$2
  local dir
  dir=$(arena_assets "sweep-write-$sig") || return 1
  echo "earlier run" >"$dir/out/rows.json"
  echo "earlier run" >"$dir/out/rows.csv"
  "$bin/velmora-arena" --assets "$dir" --modes fuzzy,crisp,idle --matches 1 --minutes 0.05 \
    --sweep crisp.threat_limit=0.01:1.0:0.01 --sweep fuzzy.goto_attack=0.01:1.0:0.01 --jobs 4 \
    --json "$dir/out/rows.json" --csv "$dir/out/rows.csv" >"$dir/out.txt" 2>"$dir/err.txt" &
  local pid=$! seen=0 workers
  for _ in $(seq 3000); do
    workers=$(pgrep -P "$pid" | wc -l)
    [ "$workers" -gt 0 ] && seen=1
    [ "$seen" = 1 ] && [ "$workers" -eq 0 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  sleep "$delay"
  local t0 t1 rc running=yes
  kill -0 "$pid" 2>/dev/null || running=no
  t0=$(now)
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid"
  rc=$?
  t1=$(now)
  sleep 0.2
  local left stopped_ms
  left=$(arena_left "$dir")
  stopped_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", 1000 * (b - a) }')
  echo "| SIG$sig ${delay} s into the writing (still writing: $running): stopped in $stopped_ms ms," \
    "exit $rc, processes left $left; stderr: $(tr '\n' ' ' <"$dir/err.txt" | cut -c1-120)"
  echo "| rows.json and rows.csv afterwards: $(cat "$dir/out/rows.json") / $(cat "$dir/out/rows.csv");" \
    "other files in their folder: $(ls -A "$dir/out" | grep -vc '^rows\.\(json\|csv\)$')"
  [ "$running" = yes ] && [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] && [ "$left" -eq 0 ] &&
    grep -q "stopped by SIG$sig" "$dir/err.txt" &&
    [ "$(cat "$dir/out/rows.json")" = "earlier run" ] &&
    [ "$(cat "$dir/out/rows.csv")" = "earlier run" ] &&
    [ "$(ls -A "$dir/out" | sort | tr '\n' ' ')" = "rows.csv rows.json " ] && within "$t0" "$t1"
}

check_sweep_write_stop() {
  local ok=0 start end
  # How long the writing takes when nothing stops it, so that the signals below fall inside it.
  local dir
  dir=$(arena_assets sweep-write) || return 1
  start=$(now)
  "$bin/velmora-arena" --assets "$dir" --modes fuzzy,crisp,idle --matches 1 --minutes 0.05 \
    --sweep crisp.threat_limit=0.01:1.0:0.01 --sweep fuzzy.goto_attack=0.01:1.0:0.01 --jobs 4 \
    --json "$dir/out/rows.json" --csv "$dir/out/rows.csv" >"$dir/out.txt" 2>"$dir/err.txt" || ok=1
  end=$(now)
  echo "| the whole run unstopped: $(took "$start" "$end") s, rows.json $(($(wc -c <"$dir/out/rows.json") / 1048576)) MiB"
  rm -f "$dir/out/rows.json" "$dir/out/rows.csv"
  sweep_write_signal INT 0.2 || ok=1
  sweep_write_signal TERM 1 || ok=1
  sweep_write_signal HUP 2.5 || ok=1
  return $ok
}
