#!/usr/bin/python3
"""The arena's long runs with their outputs, today's build against ours, side by side in one run.

    bench/json_speed.py TODAY_BIN NOW_BIN [--rounds 5] [--cases json,many,sweep] [--work DIR]

Runs each case from each bin folder in turns, ROUNDS times, under /usr/bin/time, and prints the
wall-clock seconds and the peak resident memory (Maximum resident set size) as min / median / max
with the ratio of the medians, and whether the two builds wrote the same table and JSON (the
version line left out). The cases:

    json   velmora-arena --modes idle --matches 1000000 --minutes 0.0005 --json rows.json
    many   300 modes (copies of controllers/fuzzy.fll) --matches 2 --minutes 0.05 --baseline
    sweep  --modes fuzzy,crisp --matches 1 --minutes 0.05 over a 50 x 50 grid (2,500 points)

A case that takes today's build longer than --timeout seconds is reported as such, not timed.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def flags(case, work):
    if case == "json":
        return ["--modes", "idle", "--matches", "1000000", "--minutes", "0.0005"]
    if case == "many":
        folder = os.path.join(work, "fll")
        os.makedirs(folder, exist_ok=True)
        modes = []
        for i in range(300):
            path = os.path.join(folder, "m%03d.fll" % i)
            shutil.copy(os.path.join(SOURCE, "controllers", "fuzzy.fll"), path)
            modes.append("fll:" + path)
        return ["--modes", ",".join(modes), "--matches", "2", "--minutes", "0.05",
                "--baseline", modes[0]]
    if case == "sweep":
        return ["--modes", "fuzzy,crisp", "--matches", "1", "--minutes", "0.05",
                "--sweep", "crisp.threat_limit=0.1:0.59:0.01",
                "--sweep", "fuzzy.goto_attack=0.1:0.59:0.01"]
    sys.exit("unknown case " + case)


def run(bindir, case_flags, work, name, timeout):
    """Seconds and peak KiB of one run, and its outputs' text; None when it took too long."""
    json_path = os.path.join(work, name + ".json")
    table_path = os.path.join(work, name + ".txt")
    with open(table_path, "w") as table:
        # A session of its own, so that a run over the time allowed goes with its timer and
        # workers, not only the timer.
        child = subprocess.Popen(
            ["/usr/bin/time", "-f", "@@ %e %M", os.path.join(bindir, "velmora-arena")] +
            case_flags + ["--json", json_path], stdout=table, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        try:
            _, stderr = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.communicate()
            return None
    if child.returncode != 0:
        sys.exit(f"{bindir} failed: {stderr.strip()[-300:]}")
    seconds, kib = re.findall(r"@@ ([0-9.]+) ([0-9]+)", stderr)[-1]
    with open(json_path) as f:
        rows = re.sub(r'^  "version": "[^"]*",$', "", f.read(), count=1, flags=re.M)
    with open(table_path) as f:
        text = f.read()
    os.remove(json_path)
    return float(seconds), int(kib), hash(rows), hash(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("today")
    parser.add_argument("now")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cases", default="json,many,sweep")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--work", default=None, help="folder for the outputs (default: a new one)")
    args = parser.parse_args()
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    work = args.work or tempfile.mkdtemp(prefix="velmora-json-speed.")
    os.makedirs(work, exist_ok=True)
    print(f"min / median / max over {args.rounds} runs of each, in turns")
    print("| case | today s | now s | today / now | today peak MiB | now peak MiB | same output |")
    print("|---|---|---|---|---|---|---|")
    for case in args.cases.split(","):
        case_flags = flags(case, work)
        got = {"today": [], "now": []}
        slow = False
        for _ in range(args.rounds):
            for build, bindir in (("today", args.today), ("now", args.now)):
                if build == "today" and slow:
                    continue
                result = run(bindir, case_flags, work, f"{case}-{build}", args.timeout)
                if result is None:
                    slow = True
                    continue
                got[build].append(result)
        fmt = lambda v, f: f"{f(min(v))} / {f(statistics.median(v))} / {f(max(v))}"
        secs = lambda runs: [r[0] for r in runs]
        mib = lambda runs: [r[1] / 1024 for r in runs]
        now = got["now"]
        if slow or not got["today"]:
            print(f"| {case} | over {args.timeout:.0f} | {fmt(secs(now), lambda x: f'{x:.2f}')} | "
                  f"- | - | {fmt(mib(now), lambda x: f'{x:.0f}')} | - |")
            continue
        today = got["today"]
        same = all(t[2:] == today[0][2:] for t in today + now)
        print(f"| {case} | {fmt(secs(today), lambda x: f'{x:.2f}')} | "
              f"{fmt(secs(now), lambda x: f'{x:.2f}')} | "
              f"{statistics.median(secs(today)) / statistics.median(secs(now)):.2f}x | "
              f"{fmt(mib(today), lambda x: f'{x:.1f}')} | {fmt(mib(now), lambda x: f'{x:.1f}')} | "
              f"{'yes' if same else 'NO'} |")


if __name__ == "__main__":
    main()
