#!/usr/bin/python3
"""What the game costs in a real window: CPU (all threads) and memory over 20 s under Xvfb, for
the start field and a busy field of 40 enemy tanks, today's build against ours, in one run.

    bench/window_cost.py TODAY_BIN NOW_BIN [--seconds 20] [--rounds 3] [--env NAME=VALUE ...]

For every round, field and build: a private Xvfb, the game from its bin folder, the first frame
awaited; for the busy field Shift hands the good tank to the (idle) user so that nothing is
destroyed, and the console's "tank" command is typed until 40 enemies are listed. Then the
process's user + system time (/proc/PID/stat: every thread of the process) is read before and
after SECONDS of play, and its resident memory (VmRSS) at the end. Prints min / median / max of
the share of one core and of the memory. --env sets a variable for both builds' games (for
example VELMORA_RENDERER=accelerated).
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import xgame  # noqa: E402  the end-to-end tests' harness: Xvfb, the window, the keys

TICKS = os.sysconf("SC_CLK_TCK")
START_TANKS = 4
BUSY_TANKS = 40


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def measure(bindir, busy, seconds, extra_env):
    session = xgame.Session(bindir, "window-cost", "/tmp")
    try:
        session.start_x()
        env = session.env()
        env.update(extra_env)
        session.start_game(env)
        session.wait_window()
        session.wait_frame()
        if busy:
            session.key("shift")
            for _ in range(BUSY_TANKS - START_TANKS):
                session.type("tank")
                session.key("Return")
        pid = session.game.pid
        before = cpu_seconds(pid)
        started = time.monotonic()
        time.sleep(seconds)
        used = cpu_seconds(pid) - before
        share = 100.0 * used / (time.monotonic() - started)
        return share, rss_mib(pid)
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("today")
    parser.add_argument("now")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--env", action="append", default=[])
    args = parser.parse_args()
    if args.rounds < 1 or not args.seconds > 0:
        sys.exit("--rounds must be at least 1 and --seconds above 0")
    extra = dict(item.split("=", 1) for item in args.env)
    results = {}
    for _ in range(args.rounds):
        for busy in (False, True):
            for label, bindir in (("today", args.today), ("now", args.now)):
                results.setdefault((busy, label), []).append(
                    measure(bindir, busy, args.seconds, extra))
    fmt = lambda v, unit: f"{min(v):.1f} / {statistics.median(v):.1f} / {max(v):.1f} {unit}"
    print(f"real window under Xvfb, {args.seconds:g} s per run, min / median / max over "
          f"{args.rounds} runs" + (f", {' '.join(args.env)}" if args.env else ""))
    print("| field | build | CPU, % of one core | resident memory |")
    print("|---|---|---|---|")
    for busy in (False, True):
        for label in ("today", "now"):
            runs = results[(busy, label)]
            field = f"busy ({BUSY_TANKS} tanks)" if busy else "start"
            print(f"| {field} | {label} | {fmt([r[0] for r in runs], '%')} | "
                  f"{fmt([r[1] for r in runs], 'MiB')} |")


if __name__ == "__main__":
    main()
