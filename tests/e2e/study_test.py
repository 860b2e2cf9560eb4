#!/usr/bin/python3
"""Two scripted players walk through their study plans in a real window, and the arena scores them.

    study_test.py <folder of the game binary> [<folder for screenshots>]

`velmora --study-plan 2 DIR --study-seeds 2 --study-practice 1 --minutes 0.08` writes a plan per
player (one practice match, then seeds 1 and 2 of the fair scenario, in another order for each).
`velmora --study DIR/pK/study.vplan` plays each match in its own window, one after another; a
scripted player holds a key and fires in each window as it appears. Every match is recorded into
the plan's folder, a second run plays nothing again, and `velmora-arena --scenario fair --players
p1=DIR/p1/fair --players p2=DIR/p2/fair` gives a column per player and the pooled test.
"""

import json
import os
import subprocess

import xgame
from xgame import check, log

PLAYERS = {"p1": "Up", "p2": "Left"}


def play_plan(session, plan, held, matches):
    """Plays every match of the plan: in each new window, holds a key and fires."""
    session.start_game(args=["--study", plan])

    def announced(n):
        # The study names each match on stdout once the window before it is gone.
        check(session.game.poll() is None,
              f"the study ended early: {session.stdout_text()}{session.stderr_text()}")
        return session.stdout_text().count(": scenario fair, seed ") >= n

    for n in range(matches):
        xgame.wait_until(f"match {n + 1} to be announced", lambda: announced(n + 1), timeout=60)
        window = xgame.wait_until(f"the window of match {n + 1}", session.find_window,
                                  timeout=60, interval=0.002)
        session.window = window
        window.set_input_focus(xgame.X.RevertToParent, xgame.X.CurrentTime)
        session.dpy.sync()
        session.xdotool("keydown", held)
        session.tap_now("space")
        session.save(session.wait_frame(), f"{os.path.basename(os.path.dirname(plan))}-{n + 1}")
        session.xdotool("keyup", held)
    code = session.wait_exit(timeout=60)
    check(code == 0, f"the study ended with exit code {code}: {session.stderr_text()}")
    return session.stdout_text()


def body(session):
    session.start_x()
    study = os.path.join(session.tmp, "study")
    game = os.path.join(session.bindir, "velmora")
    made = subprocess.run([game, "--study-plan", "2", study, "--study-seeds", "2",
                           "--study-practice", "1", "--minutes", "0.08"],
                          capture_output=True, text=True, timeout=60)
    check(made.returncode == 0, f"--study-plan failed: {made.stderr}")
    for player, held in PLAYERS.items():
        plan = os.path.join(study, player, "study.vplan")
        said = play_plan(session, plan, held, 3)
        log(said)
        for line in ("Practice 1: scenario fair, seed 1000000", "Test 1 of 2: scenario fair",
                     "Test 2 of 2: scenario fair", f"the study of {player} is played"):
            check(line in said, f"{player}: the study did not say \"{line}\":\n{said}")
        recorded = sorted(os.listdir(os.path.join(study, player, "fair")))
        check(len(recorded) == 2, f"{player}: expected two test recordings, found {recorded}")
        for name in recorded:
            with open(os.path.join(study, player, "fair", name), encoding="ascii") as f:
                text = f.read()
            check(" complete " in text.splitlines()[-1], f"{name} is not a whole match")
        check(len(os.listdir(os.path.join(study, player, "practice"))) == 1,
              f"{player}: the practice match was not kept apart")
        # Started again, the study finds every match played and opens no window.
        again = subprocess.run([game, "--study", plan], capture_output=True, text=True,
                               timeout=60, env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
        check(again.returncode == 0 and again.stdout.count("played already, skipped") == 3,
              f"{player}: a second run played again: {again.stdout}{again.stderr}")

    rows = os.path.join(session.tmp, "rows.json")
    arena = subprocess.run(
        [os.path.join(session.bindir, "velmora-arena"), "--scenario", "fair", "--modes", "fuzzy",
         "--players", f"p1={study}/p1/fair", "--players", f"p2={study}/p2/fair", "--jobs", "1",
         "--json", rows],
        capture_output=True, text=True, timeout=120, cwd=session.tmp,
        env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    log(arena.stdout)
    check(arena.returncode == 0, f"the arena refused the study: {arena.stderr}")
    for player in PLAYERS:
        check(f"{player}: 2 of 2 recordings replayed the same (seeds 1, 2)" in arena.stdout,
              f"{player}'s recordings were not all scored")
    lines = arena.stdout.splitlines()
    check(any(line.split()[:3] == ["fuzzy", "p1", "p2"] for line in lines),
          "no column per player beside fuzzy")
    check(any(line.split() == ["fuzzy", "-", "players"] for line in lines),
          "no pooled test of fuzzy against the players")
    with open(rows, encoding="utf-8") as f:
        doc = json.load(f)
    pooled = doc["players"]["pooled"]["fuzzy - players"]["kills"]
    check(pooled["n"] == 4 and pooled["exact"], f"the pooled test is not over four pairs: {pooled}")


if __name__ == "__main__":
    xgame.run("study", body)
