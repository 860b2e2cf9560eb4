# Shared by scripts/reliability.sh and scripts/reliability-long.sh (sourced, not run): the check
# runner with its tally, and the checks that both the short and the long runs make, with their
# length as arguments. Every check writes its log to $work/<name>.log; lines of the log that start
# with "| " are the figures, printed under the check's verdict whether it passed or not.

passed=0
failed=0

# verdict NAME STATUS SECONDS: counts and prints the verdict of a check whose log is written.
verdict() {
  local name=$1 rc=$2 seconds=$3
  local log=$work/$name.log
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS $name ($seconds s)"
    grep '^| ' "$log" | sed 's/^/  /'
  else
    failed=$((failed + 1))
    echo "FAIL $name ($seconds s)"
    grep '^| ' "$log" | sed 's/^/  /'
    echo "  last lines of its log:"
    grep -v '^| ' "$log" | tail -40 | sed 's/^/    /'
  fi
}

# run_check NAME COMMAND...: runs the command with its output in the log, counts the verdict.
run_check() {
  local name=$1
  shift
  local start=$SECONDS
  "$@" >"$work/$name.log" 2>&1
  verdict "$name" $? $((SECONDS - start))
}

# start_check NAME COMMAND...: like run_check, but in the background; collect_check NAME waits
# for it and gives the verdict. For the fuzzer, which runs on a core of its own meanwhile.
start_check() {
  local name=$1
  shift
  (
    start=$SECONDS
    "$@" >"$work/$name.log" 2>&1
    echo "$? $((SECONDS - start))" >"$work/$name.rc"
  ) &
}

collect_check() {
  local name=$1 rc seconds
  while [ ! -f "$work/$name.rc" ]; do sleep 1; done
  read -r rc seconds <"$work/$name.rc"
  verdict "$name" "$rc" "$seconds"
}

# finish: the closing tally line, and the exit status. The logs are kept in the build folder.

finish() {
  mkdir -p "$build/reliability-logs"
  cp "$work"/*.log "$build/reliability-logs/" 2>/dev/null
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# figures FILE PATTERN: the lines of FILE matching PATTERN, marked as figures.
figures() {
  grep -E "$2" "$1" | sed 's/^/| /'
}

# A headless session with the given arguments; passes when it exits 0 (its own checks held).
check_session() {
  local out=$work/session-$$-$RANDOM.txt
  echo "| \$ velmora-session $*"
  "$bin/velmora-session" "$@" >"$out" 2>&1
  local rc=$?
  cat "$out"
  figures "$out" '^(rss|peak|frame cost|events|commands|heap|after shutdown|result)'
  return $rc
}

# Valgrind's memcheck over a headless session: no error, nothing definitely or indirectly lost.
check_valgrind() {
  command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
  local out=$work/valgrind-$$.txt
  local supp=()
  [ -f "$root/tests/sanitizer/valgrind.supp" ] && supp=(--suppressions="$root/tests/sanitizer/valgrind.supp")
  echo "| \$ valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect velmora-session $*"
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99 "${supp[@]}" \
    "$bin/velmora-session" "$@" >"$out" 2>&1
  local rc=$?
  cat "$out"
  figures "$out" '(ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|All heap blocks|^peak|^events|^result)'
  [ $rc -eq 0 ] || return 1
  grep -q 'ERROR SUMMARY: 0 errors' "$out" || return 1
  if grep -q 'definitely lost:' "$out"; then
    grep -q 'definitely lost: 0 bytes' "$out" && grep -q 'indirectly lost: 0 bytes' "$out" || return 1
  fi
}

# The libFuzzer target needs clang; it gets a build folder of its own beside the given one.
build_fuzzer() {
  command -v clang++ >/dev/null || { echo "clang++ is not installed"; return 1; }
  cmake -S "$root" -B "$fuzz_build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON -DVELMORA_BENCH=OFF >/dev/null &&
    cmake --build "$fuzz_build" --target velmora_console_fuzz velmora_input_fuzz velmora_recording_fuzz \
      velmora_fll_fuzz -j "$jobs"
}

# run_fuzzer TARGET SECONDS FIGURES DICT CORPUS [FLAG...]: runs velmora_TARGET_fuzz from the fuzz
# build for that long, new inputs into a scratch corpus (DICT and the committed CORPUS, folders
# separated by spaces, may be empty), with any further libFuzzer flags; prints its summary and the
# lines matching FIGURES, and keeps any crash, leak or hang it found in the artifacts folder. Fails
# when it found one or exited non-zero.
run_fuzzer() {
  local target=$1 seconds=$2 pattern=$3 dict=$4 committed=$5
  shift 5
  local program=$fuzz_build/bin/velmora_${target}_fuzz
  [ -x "$program" ] || { echo "no $program"; return 1; }
  local corpus=$work/$target-corpus found=$work/$target-artifacts out=$work/$target-fuzz-output.txt
  mkdir -p "$corpus" "$found"
  local extra=()
  [ -n "$dict" ] && extra+=(-dict="$root/$dict")
  extra+=("$@")
  local folders=() folder
  for folder in $committed; do folders+=("$root/$folder"); done
  echo "| \$ velmora_${target}_fuzz -max_total_time=$seconds ${dict:+-dict=$dict }$* <scratch> $committed"
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$found/" "${extra[@]}" "$corpus" "${folders[@]}" \
    >"$out" 2>&1
  local rc=$?
  grep -v -E '^#[0-9]+.*(NEW|REDUCE|pulse)' "$out" | tail -30
  figures "$out" "$pattern"
  if ls "$found/"* >/dev/null 2>&1; then
    echo "| artifacts: $(ls "$found/")"
    mkdir -p "$art/fuzz"
    cp "$found/"* "$art/fuzz/"
    return 1
  fi
  return $rc
}

# check_input_fuzz SECONDS: fuzzes the platform's input translation (typed text, keys, focus
# losses through PeekMessageA, TranslateMessage and DispatchMessageA) for that long. The target
# aborts when a character of typed text arrives as 0, 8, 9, 13 or 27, or well-formed text arrives
# otherwise than one Latin-1 character or '?' per character. Built with the console's target by
# build_fuzzer; run after that check has finished.
check_input_fuzz() {
  run_fuzzer input "$1" '(property broken|DONE|stat::number_of_executed_units|^Done )' "" ""
}

# check_recording_fuzz SECONDS: fuzzes the recording reader, and the replay of every file it
# takes, from the committed corpus (recordings of both kinds). The target aborts when a refusal
# does not name the file and line, or a recording does not read back as itself; any crash or
# sanitizer report fails the check too.
check_recording_fuzz() {
  run_fuzzer recording "$1" '(does not|DONE|stat::number_of_executed_units|^Done )' \
    fuzz/recording.dict fuzz/recording_corpus
}

# check_fll_fuzz SECONDS: fuzzes the FLL reader of fll: controllers from the shipped files and the
# committed long seeds, with inputs up to 64 KB. The target aborts when a refusal does not name
# the file or a file taken gives a desirability that is not finite; a crash (a rule or formula
# deep enough to overflow fuzzylite's recursion) or a sanitizer report fails the check too.
check_fll_fuzz() {
  run_fuzzer fll "$1" '(refused without|not finite|DONE|stat::number_of_executed_units|stat::peak_rss_mb|^Done )' \
    fuzz/fll.dict "controllers fuzz/fll_corpus" -max_len=65536 -len_control=0
}

# check_fuzz SECONDS: fuzzes the console for that long from the committed corpus. New inputs go
# to a scratch folder, so the committed corpus stays as it is. Any crash, sanitizer report, leak,
# hang (an input running past 25 s) or memory blow-up ends the run with a non-zero status.
check_fuzz() {
  local seconds=$1
  build_fuzzer || return 1
  local corpus=$work/fuzz-corpus
  mkdir -p "$corpus" "$work/fuzz-artifacts"
  echo "| \$ velmora_console_fuzz -max_total_time=$seconds -timeout=25 -dict=fuzz/console.dict <scratch> fuzz/corpus"
  ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$fuzz_build/bin/velmora_console_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/fuzz-artifacts/" -dict="$root/fuzz/console.dict" \
    "$corpus" "$root/fuzz/corpus" >"$work/fuzz-output.txt" 2>&1
  local rc=$?
  grep -v -E '^#[0-9]+.*(NEW|REDUCE)' "$work/fuzz-output.txt" | tail -60
  figures "$work/fuzz-output.txt" '(INITED|DONE|stat::number_of_executed_units|stat::peak_rss_mb|^Done )'
  if ls "$work/fuzz-artifacts/"* >/dev/null 2>&1; then
    echo "| artifacts: $(ls "$work/fuzz-artifacts/")"
    mkdir -p "$art/fuzz"
    cp "$work/fuzz-artifacts/"* "$art/fuzz/"
    return 1
  fi
  return $rc
}
