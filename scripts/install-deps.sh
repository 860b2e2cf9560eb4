#!/usr/bin/env bash
# Installs the Debian packages Velmora needs that are not installed yet: `play` for building and
# running the game, `test` for that plus the test, end-to-end and reliability tools, `slurm` for
# the workload manager that `make slurm-test` starts. Uses apt-get
# directly as root and through sudo otherwise; does nothing when everything is there.
set -euo pipefail

play=(cmake make g++ pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libfontconfig-dev
      fonts-liberation libcli11-dev)
# The programs beside the game (the arena) and the tests: fuzzylite for fll: controllers,
# nlohmann-json for the arena's JSON, libcrypto for the images' hash, Boost.Math for the arena's
# statistics (its distributions); lintian and help2man for the Debian package's check and its
# manual pages; pybind11, numpy and the Python headers for the velmora Python module and the
# arena's py: controllers, pytest for their tests; ffmpeg to encode a replay as a video (and
# ffprobe to check one).
test=(nlohmann-json3-dev libfuzzylite-dev libssl-dev googletest libgtest-dev libbenchmark-dev xvfb
      xauth xdotool imagemagick python3 python3-xlib x11-utils clang libclang-rt-14-dev valgrind
      python3-matplotlib chromium procps lintian help2man python3-dev python3-pybind11
      python3-numpy python3-pytest libboost-math-dev ffmpeg)

slurm=(slurm-wlm munge)

want=("${play[@]}")
[ "${1:-play}" = test ] && want+=("${test[@]}")
[ "${1:-play}" = slurm ] && want+=("${slurm[@]}")

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt=(apt-get)
else
  apt=(sudo apt-get)
fi
"${apt[@]}" update -qq
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
