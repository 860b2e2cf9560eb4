#!/usr/bin/python3
"""The Python side's speed, side by side in one run: velmora.Env.step against the same frames
driven from C++, and a py: controller in the arena against the built-in fuzzy mode.

    bench/python_speed.py BUILD [--rounds 5] [--steps 100000] [--matches 10]

BUILD is a build folder (its python/ holds the module, its bin/ the arena). Prints min / median /
max of each figure over the rounds and the ratio of the medians. env.step plays the classic
scenario with the default observation, keys from a fixed pattern of the frame number; the C++
loop presses the very same keys through the same path with no Python between the frames. The
arena runs --jobs 1 and reports its speed in one process ("one process: 1234x").
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

SPEED = re.compile(r"one process: ([0-9.]+)x")

# The same keys as the C++ loop's pattern (EnvCore::PatternKeys).
POLICY = """
import numpy as np
KEYS = [np.array([i % 90 < 60, 60 <= i % 90 and i % 180 < 90, i % 180 >= 150, i % 35 == 0],
                 np.int8) for i in range(630)]
frame = 0

def policy(obs):
    global frame
    frame += 1
    return KEYS[(frame - 1) % 630]
"""


def pattern(i):
    import numpy as np
    return np.array([i % 90 < 60, 60 <= i % 90 and i % 180 < 90, i % 180 >= 150, i % 35 == 0],
                    np.int8)


def env_rates(velmora, steps):
    keys = [pattern(i) for i in range(630)]
    with velmora.Env() as env:
        env.reset(seed=1)
        start = time.perf_counter()
        for i in range(steps):
            if env.step(keys[i % 630])[3]:
                env.reset(seed=1)
        python = steps / (time.perf_counter() - start)
        cpp = steps / env._drive_from_cpp(1, steps)
    return python, cpp


def arena_speed(arena, mode, matches):
    done = subprocess.run([arena, "--jobs", "1", "--modes", mode, "--matches", str(matches)],
                          check=True, capture_output=True, text=True)
    found = SPEED.findall(done.stderr)
    if not found:
        sys.exit(f"no speed line from the arena: {done.stderr.strip()[-300:]}")
    return float(found[-1])


def summary(name, values, unit):
    values = sorted(values)
    print(f"{name:34} min {values[0]:10.0f}  median {statistics.median(values):10.0f}  "
          f"max {values[-1]:10.0f} {unit}")
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--steps", type=int, default=100000)
    parser.add_argument("--matches", type=int, default=10)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import velmora

    arena = os.path.join(args.build, "bin", "velmora-arena")
    step, cpp, py, fuzzy = [], [], [], []
    with tempfile.TemporaryDirectory() as folder:
        policy = os.path.join(folder, "pattern.py")
        with open(policy, "w") as f:
            f.write(POLICY)
        for _ in range(args.rounds):
            python_rate, cpp_rate = env_rates(velmora, args.steps)
            step.append(python_rate)
            cpp.append(cpp_rate)
            py.append(arena_speed(arena, f"py:{policy}", args.matches))
            fuzzy.append(arena_speed(arena, "fuzzy", args.matches))
    print(f"{args.rounds} rounds; env.step {args.steps} steps of the classic scenario, "
          f"arena --jobs 1 --matches {args.matches} of 5 minutes")
    a = summary("env.step (default observation)", step, "steps/s")
    b = summary("the same frames from C++", cpp, "frames/s")
    print(f"{'':34} env.step runs at {a / b:.2f} of C++'s speed ({b / a:.2f}x slower)")
    c = summary("arena py: (one process)", py, "x real time")
    d = summary("arena fuzzy (one process)", fuzzy, "x real time")
    print(f"{'':34} py: runs at {c / d:.2f} of fuzzy's speed")


if __name__ == "__main__":
    main()
