#!/usr/bin/python3
"""A person plays a library scenario in a real window, and the arena adds the recording.

    scenario_match_test.py <folder of the game binary> [<folder for screenshots>]

`velmora --match 3 --scenario fair --minutes 0.2 --record FILE` plays the scenario the machines
play (a tank every second, the fair scenario's limits), driven with real keys; the recording holds
the scenario's text, and `velmora-arena --scenario fair --players FILE` replays it to the same row
as the mode "user", beside the machines on the same seed.
"""

import os
import subprocess

import xgame
from xgame import check, log


def body(session):
    palette = xgame.Palette(session.bindir)
    session.start_x()
    recording = os.path.join(session.tmp, "fair.vrec")
    session.start_game(args=["--match", "3", "--scenario", "fair", "--minutes", "0.2",
                             "--record", recording])
    session.wait_window()
    session.save(session.wait_frame(), "first-frame")
    session.xdotool("keydown", "Up")
    session.key("space", "Left", "space")
    session.xdotool("keyup", "Up")
    session.xdotool("keydown", "Right")
    session.key("space", "space")
    session.xdotool("keyup", "Right")
    # Enemy tanks arrive every second: five seconds in, the field holds more than it started with.
    crowded = session.frame_where("the scenario's tanks arriving",
                                  lambda f: len(xgame.enemy_tanks(f, palette)) >= 6,
                                  timeout=30)
    session.save(crowded, "crowded")
    code = session.wait_exit(timeout=40)
    check(code == 0, f"the match ended with exit code {code}")
    played = session.stdout_text()
    log(f"the game's row:\n{played}")
    check(played.startswith("user seed 3, 840 frames (12.0 s)"), "the match did not run its frames")
    with open(recording, encoding="ascii") as f:
        text = f.read()
    check("\nscenario name fair\n" in text, "the recording does not hold the scenario")

    arena = subprocess.run(
        [os.path.join(session.bindir, "velmora-arena"), "--scenario", "fair", "--modes", "fuzzy",
         "--players", recording, "--jobs", "1"],
        capture_output=True, text=True, timeout=120, cwd=session.tmp,
        env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    log(arena.stdout)
    check(arena.returncode == 0, f"the arena refused the recording: {arena.stderr}")
    first = arena.stdout.splitlines()[0]
    check("--scenario fair" in first and "# scenario fair (rules:" in first,
          f"the table does not name the scenario: {first}")
    check("user: 1 of 1 recordings replayed the same (seeds 3)" in arena.stdout,
          "the recording was not scored")
    check(any(line.split()[:2] == ["fuzzy", "user"] for line in arena.stdout.splitlines()),
          "no user column beside fuzzy")


if __name__ == "__main__":
    xgame.run("scenario_match", body)
