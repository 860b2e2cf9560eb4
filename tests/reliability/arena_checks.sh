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
