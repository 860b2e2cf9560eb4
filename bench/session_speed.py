#!/usr/bin/python3
"""The 5,000-tank session of the session runner, drawn and not drawn, today's build against ours
in turns, in one run: min / median / max of the wall time of each.

    bench/session_speed.py TODAY_BIN NOW_BIN [--rounds 3] [--frames 3000] [--tanks 5000]
                           [--instructions FRAMES]

Each run is `velmora-session --frames FRAMES --tanks TANKS --seed 1` under SDL's dummy video
driver, once drawing every frame (--render-every 1) and once never (--render-every 0): the
"tank" commands are spread evenly over the frames, so the field fills up to 5,000 tanks by the
end. Its exit status must be 0 (every check of the session held).

With --instructions FRAMES, each build also plays a drawn session of FRAMES frames (the same
TANKS "tank" commands, spread over fewer frames) once under valgrind's callgrind, and the table
gains the instructions of each and their ratio: a count the load of a shared machine does not
move, where the wall clock here varies by a fifth from run to run.
"""

import argparse
import os
import statistics
import re
import subprocess
import sys
import tempfile
import time


def run(bindir, frames, tanks, draw):
    bindir = os.path.abspath(bindir)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    started = time.monotonic()
    subprocess.run([os.path.join(bindir, "velmora-session"), "--frames", str(frames), "--tanks",
                    str(tanks), "--seed", "1", "--render-every", "1" if draw else "0"],
                   cwd=bindir, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def instructions(bindir, frames, tanks):
    bindir = os.path.abspath(bindir)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    with tempfile.TemporaryDirectory(prefix="velmora-session-cg-") as scratch:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={scratch}/callgrind.out",
             os.path.join(bindir, "velmora-session"), "--frames", str(frames), "--tanks",
             str(tanks), "--seed", "1", "--render-every", "1"],
            cwd=bindir, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if not found:
        sys.exit("callgrind gave no count of instructions")
    return int(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("today")
    parser.add_argument("now")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--tanks", type=int, default=5000)
    parser.add_argument("--instructions", type=int, default=0, metavar="FRAMES",
                        help="also count the instructions of a drawn session of FRAMES frames")
    args = parser.parse_args()
    if args.rounds < 1 or args.instructions < 0:
        sys.exit("--rounds must be at least 1, --instructions at least 0")
    times = {}
    for _ in range(args.rounds):
        for draw in (True, False):
            for label, bindir in (("today", args.today), ("now", args.now)):
                times.setdefault((draw, label), []).append(
                    run(bindir, args.frames, args.tanks, draw))
    cell = lambda v: f"{min(v):.2f} / {statistics.median(v):.2f} / {max(v):.2f} s"
    print(f"velmora-session --frames {args.frames} --tanks {args.tanks}, wall time, "
          f"min / median / max over {args.rounds} runs")
    print("| session | today | now | today / now (medians) |")
    print("|---|---|---|---|")
    for draw in (True, False):
        a, b = times[(draw, "today")], times[(draw, "now")]
        print(f"| {'drawn' if draw else 'not drawn'} | {cell(a)} | {cell(b)} | "
              f"{statistics.median(a) / statistics.median(b):.1f}x |")
    if args.instructions:
        before = instructions(args.today, args.instructions, args.tanks)
        after = instructions(args.now, args.instructions, args.tanks)
        print(f"| drawn, {args.instructions} frames, instructions under callgrind | "
              f"{before / 1e9:.2f} G | {after / 1e9:.2f} G | {before / after:.2f}x |")


if __name__ == "__main__":
    main()
