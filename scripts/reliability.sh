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

# textbox SHOT GEOMETRY: the box round the white pixels of the region, as WxH+X+Y.
textbox() {
  convert "$1" -crop "$2" +repage -fill black +opaque white -format '%@' info: 2>/dev/null
}

# ---- end-to-end checks in a real window; each runs inside its own xvfb-run ----

x11_window() {
  timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' 2>/dev/null | head -1
}

# until_shot WINDOW FILE TEST [ARGS]: screenshots the window into FILE until `TEST FILE ARGS`
# holds; gives up after 10 s. Waits on what the window shows rather than for a fixed time.
until_shot() {
  local id=$1 file=$2 test=$3
  shift 3
  for _ in $(seq 50); do
    import -window "$id" "$file" 2>/dev/null && "$test" "$file" "$@" && return 0
    sleep 0.2
  done
  return 1
}

# game_exit PID: the game's exit status once it has ended; 124 when it does not end in 15 s.
game_exit() {
  if ! timeout 15 tail --pid="$1" -f /dev/null; then
    kill "$1" 2>/dev/null
    return 124
  fi
  wait "$1"
}

# The game changed its picture between two screenshots: it is still running frames.
moving() {
  local id=$1 a=$work/moving-a.png b=$work/moving-b.png
  import -window "$id" "$a" && sleep 0.5 && import -window "$id" "$b" || return 1
  local differ
  differ=$(compare -metric AE "$a" "$b" null: 2>&1 || true)
  echo "| pixels changed in half a second: $differ"
  [ "${differ%% *}" != 0 ]
}

console_lines_shown() { [ "$(white "$1" 300x144+0+36)" -gt 200 ]; }

# The real game in a folder whose SmallTank.png is a line of text: it starts, the console lists
# the file and the failure four times (once per enemy tank), the game plays on, Escape ends it
# with status 0.
x11_bad_image() {
  local dir=$work/x11-bad-image
  mkdir -p "$dir" && cp "$bin"/*.png "$dir"/ && echo "This is not an image." >"$dir/SmallTank.png"
  local shot=$art/bad-image-console.png
  (cd "$dir" && exec "$bin/velmora") 2>"$work/x11-bad-image.err" &
  local pid=$!
  local id
  id=$(x11_window)
  [ -n "$id" ] || { echo "the window never appeared"; kill "$pid"; return 1; }
  until_shot "$id" "$shot" console_lines_shown || { echo "no console text"; kill "$pid"; return 1; }
  echo "| screenshot: $shot ($(white "$shot" 300x144+0+36) text pixels in the console's lines)"
  moving "$id" || { echo "the game stopped"; kill "$pid"; return 1; }
  xdotool key --window "$id" Escape
  game_exit "$pid"
  local rc=$?
  echo "| exit status after Escape: $rc"
  [ $rc -eq 0 ]
}

# The real game with fontconfig pointed at an empty configuration: it runs and draws no text.
x11_no_font() {
  local conf=$work/empty-fonts.conf shot=$art/no-font.png
  empty_fonts "$conf"
  (cd "$bin" && FONTCONFIG_FILE=$conf exec ./velmora) 2>"$work/x11-no-font.err" &
  local pid=$!
  local id
  id=$(x11_window)
  [ -n "$id" ] || { echo "the window never appeared"; kill "$pid"; return 1; }
  moving "$id" || { echo "the game is not running frames"; kill "$pid"; return 1; }
  import -window "$id" "$shot"
  local text
  text=$(white "$shot" 800x600+0+0)
  echo "| screenshot: $shot ($text text pixels)"
  xdotool key --window "$id" Escape
  game_exit "$pid"
  local rc=$?
  echo "| exit status after Escape: $rc"
  [ $rc -eq 0 ] && [ "$text" -eq 0 ]
}

mode_text_shown() { [ "$(white "$1" 300x17+0+0)" -gt 50 ] && [ "$(identify -format %wx%h "$1")" = "$2" ]; }

# The real game whose window the user resizes (xdotool, as a window manager would): bigger,
# smaller, and back. The picture is not stretched: the mode text stays in the same pixels, the
# scores keep their place, nothing is drawn beyond 800 x 600, and the game runs on and quits.
x11_resize() {
  (cd "$bin" && exec ./velmora) 2>"$work/x11-resize.err" &
  local pid=$!
  local id
  id=$(x11_window)
  [ -n "$id" ] || { echo "the window never appeared"; kill "$pid"; return 1; }
  local mode=300x17+0+0 scores=160x80+640+515 ok=0
  local first=$art/resize-800x600.png
  until_shot "$id" "$first" mode_text_shown 800x600 || { echo "no frame"; kill "$pid"; return 1; }
  local modeBox scoreAt
  modeBox=$(textbox "$first" $mode)
  scoreAt=$(textbox "$first" $scores | cut -d+ -f2-)
  echo "| 800x600: mode text at $modeBox, scores from +$scoreAt"
  for size in 1000x760 400x300 800x600; do
    xdotool windowsize "$id" "${size%x*}" "${size#*x}"
    local shot=$art/resize-$size.png
    if ! until_shot "$id" "$shot" mode_text_shown "$size"; then
      echo "| $size: no frame at that size"
      ok=1
      continue
    fi
    kill -0 "$pid" 2>/dev/null || { echo "| $size: the game died"; return 1; }
    local box
    box=$(textbox "$shot" $mode)
    [ "$box" = "$modeBox" ] || ok=1
    local line="| $size: mode text at $box"
    if [ "$size" = 1000x760 ]; then
      local at beyond
      at=$(textbox "$shot" $scores | cut -d+ -f2-)
      beyond=$(( $(white "$shot" 200x760+800+0) + $(white "$shot" 800x160+0+600) ))
      line="$line, scores from +$at, $beyond text pixels beyond 800x600"
      [ "$at" = "$scoreAt" ] && [ "$beyond" -eq 0 ] || ok=1
    fi
    echo "$line"
  done
  moving "$id" || ok=1
  xdotool key --window "$id" Escape
  game_exit "$pid"
  local rc=$?
  echo "| exit status after Escape: $rc"
  [ $rc -eq 0 ] && [ $ok -eq 0 ]
}

if [ "${1:-}" = --x11 ]; then
  "x11_$2"
  exit
fi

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

x11_check() {
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; return 1; }
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --x11 "$1"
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
run_check arena-kill check_arena_kill
run_check arena-two-runs-one-file check_arena_two_runs
run_check arena-full-stdout check_arena_full_stdout
run_check arena-broken-image check_arena_broken_image
run_check arena-seed-zero check_arena_seed_zero
run_check big-bullet-image check_big_bullet
run_check fll-long-file check_fll_long_file
collect_check fuzz-console
run_check typed-text-property check_input_fuzz "${INPUT_FUZZ_SECONDS:-20}"
run_check recording-reader-fuzz check_recording_fuzz "${RECORDING_FUZZ_SECONDS:-20}"
run_check fll-reader-fuzz check_fll_fuzz "${FLL_FUZZ_SECONDS:-20}"
finish
