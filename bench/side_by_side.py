#!/usr/bin/python3
"""Runs one benchmark program from two builds in turns and prints min / median / max of each
benchmark for both, side by side: today's code against ours, on the same machine in one run.

    bench/side_by_side.py TODAY_BIN NOW_BIN [--program world_bench] [--filter REGEX]
                          [--rounds 3] [--repetitions 5]

TODAY_BIN and NOW_BIN are the bin folders of two builds (Release for figures worth quoting).
Each round runs today's program, then ours, each with --benchmark_repetitions; the figures are
taken over every repetition of every round, so both builds meet the same load on a shared
machine. A benchmark that only one build has shows a dash for the other.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys


def run(bindir, program, bench_filter, repetitions):
    bindir = os.path.abspath(bindir)
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    out = subprocess.run(
        [os.path.join(bindir, program), f"--benchmark_filter={bench_filter}",
         f"--benchmark_repetitions={repetitions}", "--benchmark_format=json"],
        cwd=bindir, env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        # The same unit for every row: microseconds.
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        times.setdefault(b["run_name"], []).append(b["real_time"] * scale)
    return times


def cell(values):
    if not values:
        return "—"
    return f"{min(values):.3g} / {statistics.median(values):.3g} / {max(values):.3g}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("today")
    parser.add_argument("now")
    parser.add_argument("--program", default="world_bench")
    parser.add_argument("--filter", default=".")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    if args.rounds < 1 or args.repetitions < 1:
        sys.exit("--rounds and --repetitions must be at least 1")
    today, now, order = {}, {}, []
    for _ in range(args.rounds):
        for bindir, into in ((args.today, today), (args.now, now)):
            for name, values in run(bindir, args.program, args.filter, args.repetitions).items():
                into.setdefault(name, []).extend(values)
                if name not in order:
                    order.append(name)
    print(f"{args.program}, µs per iteration, min / median / max over "
          f"{args.rounds} x {args.repetitions} repetitions")
    print("| benchmark | today | now | today / now (medians) |")
    print("|---|---|---|---|")
    for name in order:
        a, b = today.get(name, []), now.get(name, [])
        ratio = f"{statistics.median(a) / statistics.median(b):.1f}x" if a and b else "—"
        print(f"| `{name}` | {cell(a)} | {cell(b)} | {ratio} |")


if __name__ == "__main__":
    main()
