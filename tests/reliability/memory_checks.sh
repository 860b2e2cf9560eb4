# Peak memory of the readers of big files, for scripts/reliability.sh (sourced, not run): a merge
# of a shard of 200,000 rows, a "shard" of 50 MB of opening brackets, the game's headless replay
# of a 50 MB recording and --players given that recording four times. Each check builds its file
# in $work, runs the program under /usr/bin/time, prints the peak resident size on "| " lines and
# fails above its bound, which says what the program may hold: the rows or frames it needs, in
# their compact form, a few times over, plus a base; never the file's text or a tree of it.

# peak_kb OUT COMMAND...: runs the command with its stdout and stderr in OUT.out and OUT.err, its
# peak resident size in KB on the last line of OUT.kb (time writes a line about a non-zero exit
# before it); gives the command's exit status.
peak_kb() {
  local out=$1
  shift
  /usr/bin/time -f %M -o "$out.kb" "$@" >"$out.out" 2>"$out.err"
}

# kb_of OUT: the peak that peak_kb wrote.
kb_of() { tail -1 "$1.kb"; }

# mb KB: the size in MB, whole.
mb() { echo $(($1 / 1024)); }

# A shard of ROWS copies of a real shard's first row, each with its own seed (the rows of one
# idle run of ROWS matches with the same frames and no kills or deaths, so that the heat maps
# stay empty and every check of the merge holds), written by python3 in a second or two.
big_shard() {
  local rows=$1 out=$2 seed=$work/seed-shard.json
  (cd "$work" && "$bin/velmora-arena" --modes idle --matches 2 --minutes 0.01 --shard 1/1 \
    --json "$seed" >/dev/null 2>&1) || return 1
  /usr/bin/python3 - "$seed" "$rows" "$out" <<'EOF'
import json, sys
src, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
doc = json.load(open(src))
row = doc["matches"][0]
row["kills"] = row["deaths"] = 0
row = json.dumps(row, indent=2).replace("\n", "\n    ")
seed = doc["flags"]["seed"]
doc["flags"]["matches"] = n
doc["command"] = doc["command"].replace("--matches 2 ", "--matches %d " % n)
head = json.dumps({k: v for k, v in doc.items() if k not in ("matches", "heat_maps")}, indent=2)
before, after = row.split('"seed": %d,' % seed)
with open(out, "w") as f:
    f.write(head[:-2] + ',\n  "matches": [\n')
    f.write(",\n".join('    %s"seed": %d,%s' % (before, seed + i, after) for i in range(n)))
    f.write('\n  ],\n  "heat_maps": ' + json.dumps(doc["heat_maps"]) + "\n}\n")
EOF
}

# The merge holds the rows as the run's results, one ArenaResult (under 200 bytes) each, and the
# tables' work on them: the bound is 64 MB for the program and 4 x 200 bytes per row, under a
# fifth of the shard's text. Reading the text, copying it and parsing it into a tree took 774 MB,
# six times the text.
check_merge_memory() {
  local rows=200000 shard=$work/big-shard.json
  big_shard "$rows" "$shard" || { echo "| cannot make the shard"; return 1; }
  local size
  size=$(stat -c %s "$shard")
  (cd "$work" && peak_kb "$work/merge" "$bin/velmora-arena" merge "$shard" --json merged-big.json)
  local rc=$? kb
  kb=$(kb_of "$work/merge")
  local bound=$((64 * 1024 + 4 * 200 * rows / 1024))
  echo "| merge of a shard of $rows rows, $(mb $((size / 1024))) MB: exit $rc, peak $(mb "$kb") MB" \
    "(bound $(mb $bound) MB)"
  [ $rc -eq 0 ] || { head -3 "$work/merge.err"; return 1; }
  [ "$kb" -le "$bound" ]
}

# 50 MB of "[" after the head of a shard: refused at the seventeenth bracket, before anything of
# the file is held. The bound is the merge's own start-up, with room: 48 MB (a tree of the
# brackets took 3.8 GB and 13 s before it was refused).
check_deep_merge_memory() {
  local deep=$work/deep-shard.json
  { printf '{"shard": '; head -c $((50 << 20)) /dev/zero | tr '\0' '['; } >"$deep"
  local start end
  start=$(now)
  peak_kb "$work/deep" "$bin/velmora-arena" merge "$deep"
  local rc=$? kb
  end=$(now)
  kb=$(kb_of "$work/deep")
  echo "| merge of 50 MB of [: exit $rc in $(took "$start" "$end") s, peak $(mb "$kb") MB" \
    "(bound 48 MB): $(head -1 "$work/deep.err")"
  [ $rc -eq 1 ] && grep -q 'nested deeper than' "$work/deep.err" && [ "$kb" -le $((48 * 1024)) ]
}

# A recording of 20 minutes with 121 key messages in every frame (50 MB), made valid by
# re-recording it under today's rules: the replay holds its messages, 4 bytes each in memory
# against about 5 in the text, and its frames; the bound is 64 MB for the game and twice the
# file. The whole text beside two copies of the frames, 16 bytes a message, took 343 MB.
big_recording() {
  local out=$1 keys=$work/keys.vrec
  awk 'BEGIN {
    print "velmora-recording 1 program=check kind=match seed=1 dt=0.014285714285714285 mode=user minutes=20 spawn-every=10"
    m = ""; for (i = 0; i < 60; i++) m = m " d:UP u:UP"
    for (f = 0; f < 84000; f++) print "frame " f m (f % 200 < 100 ? " d:UP" : " u:UP")
    print "end 84000 complete 0000000000000000 kills=0 deaths=0 packs=0 shells=0"
  }' >"$keys"
  env SDL_VIDEODRIVER=dummy "$bin/velmora" --replay "$keys" --rerecord "$out" >/dev/null 2>&1
}

check_replay_memory() {
  local vrec=$work/big.vrec
  big_recording "$vrec" || { echo "| cannot make the recording"; return 1; }
  local size
  size=$(stat -c %s "$vrec")
  peak_kb "$work/replay" env SDL_VIDEODRIVER=dummy "$bin/velmora" --replay "$vrec" --headless
  local rc=$? kb
  kb=$(kb_of "$work/replay")
  local bound=$((64 * 1024 + 2 * size / 1024))
  echo "| headless replay of a $(mb $((size / 1024))) MB recording: exit $rc, peak $(mb "$kb") MB" \
    "(bound $(mb $bound) MB)"
  [ $rc -eq 0 ] || { head -3 "$work/replay.err"; return 1; }
  # The same recording four times to --players: read one at a time, so the bound of one.
  local copies=()
  for k in 1 2 3 4; do
    cp "$vrec" "$work/copy$k.vrec"
    copies+=("$work/copy$k.vrec")
  done
  peak_kb "$work/players" "$bin/velmora-arena" --modes idle --jobs 1 --players "${copies[@]}"
  local players_rc=$? players_kb
  players_kb=$(kb_of "$work/players")
  echo "| --players of that recording four times: exit $players_rc, peak $(mb "$players_kb") MB" \
    "(bound $(mb $bound) MB)"
  [ $players_rc -eq 0 ] || { head -3 "$work/players.err"; return 1; }
  [ "$kb" -le "$bound" ] && [ "$players_kb" -le "$bound" ]
}
