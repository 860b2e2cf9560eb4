#!/usr/bin/python3
"""Makes the player recordings kept in this folder: the real game in a real window on a private
Xvfb server, `velmora --match SEED --minutes M`, driven by scripted keys through xdotool, one
match per seed at the same time. Writes <out>/player-seed<S>.vrec and the row the game printed at
its end, <out>/player-seed<S>.row.

    record_players.py <folder of the game binary> <out folder> [minutes] [seed ...]

The keys arrive when the window gets them, so each run makes a different recording; replaying a
recording is what is exact. To bring the kept recordings in line with an intended change of the
rules, re-record them instead (see recordings_test.cmake): their keys stay, their checksums and
rows follow the new rules.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import xgame  # noqa: E402
from xgame import log  # noqa: E402

# Per seed, a driver's habit: how long it holds Up, which way it turns and how often it fires.
STYLES = {
    1: (0.8, "Left", 0.25),
    2: (1.5, "Right", 0.6),
    3: (0.4, "Left", 0.15),
    7: (1.0, "Right", 0.3),
}


def drive(session, minutes, style):
    hold, turn, fire_every = style
    end = time.monotonic() + minutes * 60.0
    last_fire = 0.0
    while time.monotonic() < end and session.game.poll() is None:
        try:
            session.xdotool("keydown", "Up")
            time.sleep(hold)
            session.xdotool("keydown", turn)
            time.sleep(0.3)
            session.xdotool("keyup", turn)
            session.xdotool("keyup", "Up")
            if time.monotonic() - last_fire > fire_every:
                session.key("space")
                last_fire = time.monotonic()
        except Exception:
            break  # the match ended while a key was on its way


def record(bindir, out, minutes, seed):
    name = f"player-seed{seed}"

    def body(session):
        session.start_x()
        path = os.path.join(session.tmp, f"{name}.vrec")
        session.start_game(args=["--match", str(seed), "--minutes", str(minutes), "--record", path])
        session.wait_window()
        session.wait_frame()
        log(f"seed {seed}: playing")
        drive(session, minutes, STYLES.get(seed, STYLES[1]))
        code = session.wait_exit(timeout=60)
        xgame.check(code == 0, f"seed {seed}: the match ended with exit code {code}")
        text = session.stdout_text()
        row = text[:text.index("recorded to ")]
        shutil.copyfile(path, os.path.join(out, f"{name}.vrec"))
        with open(os.path.join(out, f"{name}.row"), "w") as f:
            f.write(row)
        log(f"seed {seed}: recorded\n{row}")

    xgame.run(name, body, [bindir, os.path.join(out, "artifacts")])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bindir, out = sys.argv[1], sys.argv[2]
    minutes = float(sys.argv[3]) if len(sys.argv) > 3 else 0.5
    if sys.argv[4:5] == ["--one"]:
        return record(bindir, out, minutes, int(sys.argv[5]))
    seeds = [int(s) for s in sys.argv[4:]] or [1, 2, 3]
    os.makedirs(out, exist_ok=True)
    # One process per match: each has its own X server and its own harness.
    runs = [subprocess.Popen([sys.executable, "-B", __file__, bindir, out, str(minutes), "--one",
                              str(s)]) for s in seeds]
    sys.exit(1 if any(run.wait() != 0 for run in runs) else 0)


if __name__ == "__main__":
    main()
