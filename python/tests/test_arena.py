"""py: controllers in the arena: a Python policy run embedded in the arena's workers gives the rows
that the same policy gives through Env, and a fault in the file ends the run with the file and
line named, exit 1, and no rows written."""

import csv
import math
import os
import subprocess

import pytest

from conftest import ARENA, play

MINUTES = 0.2
SEEDS = 3

# Turns towards the nearest enemy tank and fires when it is roughly ahead and the gun has rested;
# drives on while none is near. Reads every part of the observation that steers it.
SCRIPTED = """
import numpy as np

def policy(obs):
    good = obs["good"]
    n = obs["tank_count"]
    if n == 0:
        return [1, 0, 0, 0]
    offsets = obs["tanks"][:n, :2] - good[:2]
    tx, ty = offsets[int(np.argmin((offsets ** 2).sum(axis=1)))]
    cross = good[2] * ty - good[3] * tx
    ahead = good[2] * tx + good[3] * ty
    fire = ahead > 0 and abs(cross) < 0.2 * np.hypot(tx, ty) and good[6] > 0.25
    return np.array([ahead < 0 or obs["threat"].max() > 2, cross < 0, cross > 0, fire], np.int8)
"""


def arena(*args, env=None, cwd=None):
    return subprocess.run([os.path.abspath(ARENA), *args], capture_output=True, text=True,
                          timeout=120, env=dict(os.environ, **(env or {})), cwd=cwd)


def csv_text(v, count):
    """A value as the arena's CSV writes it."""
    if isinstance(v, float) and math.isnan(v):
        return ""
    text = str(int(v)) if count else f"{v:.6f}"
    return "0.000000" if text == "-0.000000" else text


def test_py_rows_equal_the_same_policy_through_env(tmp_path, make_env):
    policy_file = tmp_path / "scripted.py"
    policy_file.write_text(SCRIPTED)
    rows_file = tmp_path / "rows.csv"
    # The file named as the user's folder sees it, though the workers play from the images'.
    done = arena("--modes", "idle,py:scripted.py", "--matches", str(SEEDS), "--minutes",
                 str(MINUTES), "--jobs", "3", "--csv", str(rows_file), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(rows_file.open()))
    assert sorted(r["mode"] for r in rows) == ["idle"] * SEEDS + ["py:scripted.py"] * SEEDS

    namespace = {}
    exec(compile(SCRIPTED, str(policy_file), "exec"), namespace)
    policies = {"idle": lambda obs: [0, 0, 0, 0], "py:scripted.py": namespace["policy"]}
    env = make_env(minutes=MINUTES)
    played = 0
    for row in rows:
        info = play(env, policies[row["mode"]], int(row["seed"]))
        for key, text in row.items():
            if key in ("mode", "seed"):
                continue
            count = key in ("frames",) or text.isdigit()
            assert csv_text(info[key], count) == text, (row["mode"], row["seed"], key)
        played += 1
    assert played == 2 * SEEDS
    # The policy does something: the idle rows and the policy's rows are not the same matches.
    policy_rows = [r for r in rows if r["mode"] != "idle"]
    assert any(int(r["kills"]) > 0 for r in policy_rows)


FAULTS = [
    # name, file, exit code, what stderr must say
    ("syntax error", "def policy(obs)\n    return [0, 0, 0, 0]\n", 1,
     [r'File ".*policy.py", line 1', "SyntaxError"]),
    ("exception", "def policy(obs):\n    return obs['aim']\n", 1,
     [r"the policy failed at seed \d+, frame 0", r'policy.py", line 2, in policy', "KeyError"]),
    ("too few keys", "def policy(obs):\n    return [0, 0, 1]\n", 1,
     [r"policy.py:1\) answered wrongly at seed \d+, frame 0", "got 3 values"]),
    ("not a key", "def policy(obs):\n    return [0, 0, 0, 2]\n", 1, ["value 3 is 2"]),
    ("no policy", "def act(obs):\n    return [0, 0, 0, 0]\n", 1, ["defines no function policy"]),
    ("too slow", "import time\ndef policy(obs):\n    if obs['good'][6] > 0.5:\n"
     "        time.sleep(600)\n    return [0, 0, 0, 0]\n", 1,
     [r"took longer than 0\.3.* at seed \d+, frame \d+"]),
]


@pytest.mark.parametrize("source,code,said", [f[1:] for f in FAULTS], ids=[f[0] for f in FAULTS])
def test_a_fault_in_the_file_ends_the_run(tmp_path, source, code, said):
    import re

    policy_file = tmp_path / "policy.py"
    policy_file.write_text(source)
    rows_file = tmp_path / "rows.csv"
    done = arena("--modes", f"fuzzy,py:{policy_file}", "--matches", "2", "--minutes", "0.1",
                 "--jobs", "2", "--csv", str(rows_file),
                 env={"VELMORA_PY_TIMEOUT": "0.3" if "sleep" in source else "60"})
    assert done.returncode == code, done.stderr
    for pattern in said:
        assert re.search(pattern, done.stderr), done.stderr
    # Reported once, though both workers may trip over it.
    assert done.stderr.count(f"py:{policy_file}:") == 1, done.stderr
    assert not rows_file.exists() and done.stdout == ""


def test_a_missing_file_is_a_usage_error(tmp_path):
    done = arena("--modes", f"py:{tmp_path}/none.py", "--matches", "1")
    assert done.returncode == 2 and "cannot read the Python file" in done.stderr
