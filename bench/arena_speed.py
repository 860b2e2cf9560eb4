#!/usr/bin/python3
"""The arena's speed in one process, today's build against ours, side by side in one run.

    bench/arena_speed.py TODAY_BIN NOW_BIN [--modes idle,fuzzy] [--rounds 5] [--matches 20]
                         [--instructions N]

Runs velmora-arena --jobs 1 --modes M --matches N from each bin folder in turns, ROUNDS times per
mode, reads the speed the arena prints on stderr ("one process: 5869x") and prints min / median /
max of each with the ratio of the medians. The flags are the same for both builds, so their
tables agree; the tables themselves are thrown away.

With --instructions N, each build also plays N matches per mode once under valgrind's callgrind,
counting only the instructions spent playing matches (PlayTask, in the worker process), and the
table gains the instructions per match and their ratio. Unlike the wall clock, that count does not
depend on what else the machine is doing.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

SPEED = re.compile(r"one process: ([0-9.]+)x")


def speed(bindir, mode, matches):
    done = subprocess.run(
        [os.path.join(bindir, "velmora-arena"), "--jobs", "1", "--modes", mode, "--matches",
         str(matches)], check=True, capture_output=True, text=True)
    found = SPEED.findall(done.stderr)
    if not found:
        sys.exit(f"no speed line from {bindir}: {done.stderr.strip()[-300:]}")
    return float(found[-1])


def instructions(bindir, mode, matches):
    """Instructions per match spent in PlayTask, summed over the arena's processes."""
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--trace-children=yes", "--toggle-collect=*PlayTask*",
             f"--callgrind-out-file={scratch}/callgrind.%p",
             os.path.join(bindir, "velmora-arena"), "--jobs", "1", "--modes", mode, "--matches",
             str(matches)], check=True, capture_output=True, text=True)
        total = 0
        for name in os.listdir(scratch):
            with open(os.path.join(scratch, name)) as f:
                for line in f:
                    if line.startswith("totals:"):
                        total += int(line.split()[1])
        return total / matches


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("today")
    parser.add_argument("now")
    parser.add_argument("--modes", default="idle,fuzzy")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--matches", type=int, default=20)
    parser.add_argument("--instructions", type=int, default=0, metavar="N",
                        help="also count instructions per match over N matches under callgrind")
    args = parser.parse_args()
    if args.rounds < 1 or args.matches < 1 or args.instructions < 0:
        sys.exit("--rounds and --matches must be at least 1, --instructions at least 0")
    print(f"velmora-arena --jobs 1 --matches {args.matches}, simulated seconds per wall second, "
          f"min / median / max over {args.rounds} runs")
    if args.instructions:
        print(f"instructions per match in PlayTask under callgrind, over {args.instructions} "
              "matches")
        print("| mode | today | now | now / today (medians) | instructions today | now | "
              "today / now |")
        print("|---|---|---|---|---|---|---|")
    else:
        print("| mode | today | now | now / today (medians) |")
        print("|---|---|---|---|")
    for mode in args.modes.split(","):
        today, now = [], []
        for _ in range(args.rounds):
            today.append(speed(args.today, mode, args.matches))
            now.append(speed(args.now, mode, args.matches))
        fmt = lambda v: f"{min(v):.0f} / {statistics.median(v):.0f} / {max(v):.0f}"
        row = (f"| {mode} | {fmt(today)} | {fmt(now)} | "
               f"{statistics.median(now) / statistics.median(today):.2f}x |")
        if args.instructions:
            before = instructions(args.today, mode, args.instructions)
            after = instructions(args.now, mode, args.instructions)
            row += f" {before / 1e6:.1f} M | {after / 1e6:.1f} M | {before / after:.2f}x |"
        print(row)


if __name__ == "__main__":
    main()
