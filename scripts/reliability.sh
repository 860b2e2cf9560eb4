#!/usr/bin/env bash
# Short reliability checks, run by `make test` as `./scripts/reliability.sh <build-dir>` after the
# unit tests and the sanitizer build: two simulated minutes of play, valgrind over a headless
# session, a minute of fuzzing the console (clang, in <build-dir>-fuzz), the game with every
# image broken, without a display, without fonts, and under Xvfb with a broken image and in a
# resized window; then the arena's checks (tests/reliability/arena_checks.sh) and the fuzzers of
# the input translation, the recording reader and the FLL reader. One verdict per
# check with its figures, then "N passed, N failed"; the exit status is non-zero when any check
# failed. The long versions are in reliability-long.sh.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

# The empty fontconfig configuration: fontconfig then knows no font at all.
empty_fonts() {
  printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig></fontconfig>\n' >"$1"
}

# white SHOT GEOMETRY: how many pure white pixels the region holds. Only text is pure white: no
# image of the game has a pixel of that colour.
white() {
  convert "$1" -crop "$2" +repage txt:- 2>/dev/null | grep -c '#FFFFFF' || true
}

# ---- the checks ----

build=$(cd "${1:-build}" 2>/dev/null && pwd) || { echo "usage: $0 <build-dir>"; exit 2; }
bin=$build/bin
art=$build/e2e-artifacts
fuzz_build=${build}-fuzz
jobs=$(nproc)
work=$(mktemp -d /tmp/velmora-reliability.XXXXXX)
export root bin art work
trap 'for j in $(jobs -p); do kill "$j" 2>/dev/null; done; rm -rf "$work"' EXIT
mkdir -p "$art"
. "$root/tests/reliability/checks.sh"
. "$root/tests/reliability/arena_checks.sh"
. "$root/tests/reliability/memory_checks.sh"

[ -x "$bin/velmora-session" ] || { echo "no $bin/velmora-session: build first"; exit 2; }

# No display and no driver asked for: a clear message on stderr and exit status 1.
check_no_display() {
  local err=$work/no-display.err
  (cd "$bin" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 30 ./velmora) >/dev/null 2>"$err"
  local rc=$?
  echo "| exit status $rc, stderr: $(tr '\n' ' ' <"$err" | cut -c1-200)"
  [ $rc -eq 1 ] && grep -qi 'display' "$err"
}

# fontconfig pointed at an empty configuration: the session runs to the end and no text reaches
# the screen; the same session with the fonts draws text, so the check can tell the difference.
check_no_font() {
  local conf=$work/empty-fonts.conf
  empty_fonts "$conf"
  FONTCONFIG_FILE=$conf "$bin/velmora-session" --frames 300 --count-text --save-frame "$work/no-font.png" \
    >"$work/no-font.txt" 2>&1 || { cat "$work/no-font.txt"; return 1; }
  "$bin/velmora-session" --frames 300 --count-text --save-frame "$work/font.png" \
    >"$work/font.txt" 2>&1 || { cat "$work/font.txt"; return 1; }
  local without with
  without=$(white "$work/no-font.png" 800x600+0+0)
  with=$(white "$work/font.png" 800x600+0+0)
  echo "| empty fontconfig: $(grep -E '^(font|text draws)' "$work/no-font.txt" | tr '\n' ' ')white pixels $without"
  echo "| system fonts:     $(grep -E '^(font|text draws)' "$work/font.txt" | tr '\n' ' ')white pixels $with"
  grep -qx 'font: none' "$work/no-font.txt" && grep -qx 'text draws: 0' "$work/no-font.txt" &&
    [ "$without" -eq 0 ] && grep -qx 'font: loaded' "$work/font.txt" && [ "$with" -gt 0 ]
}

# The real game in a real window on an X server of its own, through the end-to-end tests' harness
# (tests/e2e/window_checks.py says what each case checks). The system Python carries python3-xlib.
x11_check() {
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" -B "$root/tests/e2e/window_checks.py" "$1" "$bin" "$art"
}

start_check fuzz-console check_fuzz "$FUZZ_SECONDS"
run_check soak-2-minutes check_session --seconds 120 --seed 3 --tanks 17 --healths 17 \
  --require-events --check-memory
run_check valgrind-session check_valgrind --frames 1500 --seed 2 --tanks 15 --healths 15 --require-events
run_check no-display check_no_display
run_check no-font check_no_font
run_check x11-bad-image x11_check bad_image
run_check x11-no-font x11_check no_font
run_check x11-resize x11_check resize
run_check arena-native-build check_arena_native
run_check arena-stop check_arena_stop
run_check arena-sweep-write-stop check_sweep_write_stop
run_check replay-stop check_replay_stop
run_check arena-kill check_arena_kill
run_check arena-two-runs-one-file check_arena_two_runs
run_check arena-full-stdout check_arena_full_stdout
run_check arena-broken-image check_arena_broken_image
run_check arena-seed-zero check_arena_seed_zero
run_check big-bullet-image check_big_bullet
run_check fll-long-file check_fll_long_file
run_check merge-memory check_merge_memory
run_check deep-merge-memory check_deep_merge_memory
run_check replay-memory check_replay_memory
collect_check fuzz-console
run_check typed-text-property check_input_fuzz "${INPUT_FUZZ_SECONDS:-20}"
run_check recording-reader-fuzz check_recording_fuzz "${RECORDING_FUZZ_SECONDS:-20}"
run_check fll-reader-fuzz check_fll_fuzz "${FLL_FUZZ_SECONDS:-20}"
finish
