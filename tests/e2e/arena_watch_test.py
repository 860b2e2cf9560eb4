#!/usr/bin/python3
"""A watched replay is the very match of the table.

    arena_watch_test.py <folder of velmora-arena> <scratch folder> [<folder for screenshots>]

The replay of one seed in a real window (`velmora-arena --watch 3`, at real speed) writes the same
CSV row as the headless run of that seed. A replay closed before its end (here by SIGTERM, sent
once its window is there, which SDL turns into the close request a window's close box makes)
counts only part of the match: it exits 3 and writes no row, so the file of an earlier run stays
as it was. F2 on the watched replay of an fll: controller shows fuzzylite's own inputs, term
memberships and rule activations in the controller panel; on the fuzzy machine in the siege,
where the threat is high from the start, it shows the Run rule scoring and chosen. Run by
tools/arena/arena_watch_test.cmake.
"""

import os
import shutil
import subprocess
import sys

import xgame
from xgame import check, log

MATCH = ["--minutes", "0.05", "--spawn-every", "1"]
STOPPED = 3
HUNTER = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                      "controllers", "hunter.fll"))
# The controller panel (F2) at the top right: a grey edge down its left side, text inside.
EDGE = xgame.ranges((124, 132), (124, 132), (124, 132))
PANEL_EDGE = (412, 30, 413, 95)
PANEL = (412, 22, 800, 600)
# The highlighted bar of the chosen state, and where Run's bar (the first of four) stands.
CHOSEN_BAR = xgame.ranges((245, 255), (200, 216), (56, 72))
RUN_BAR = (705, 62, 755, 80)


def body(session, work):
    arena = os.path.join(session.bindir, "velmora-arena")
    watched = os.path.join(work, "watched.csv")
    session.start_x()
    session.start_game(program="velmora-arena", cwd=work,
                       args=["--watch", "3", "--mode", "fuzzy", *MATCH, "--csv", watched])
    session.wait_window()
    code = session.wait_exit(timeout=90)
    out = session.stdout_text()
    check(code == 0, f"the watched replay failed ({code}):\n{out}\n{session.stderr_text()}")
    check("fuzzy seed 3, 210 frames" in out and "stopped after" not in out,
          f"the replay did not play its 210 frames:\n{out}")

    headless = os.path.join(work, "headless.csv")
    done = subprocess.run([arena, "--modes", "fuzzy", "--seed", "3", "--matches", "1", *MATCH,
                           "--jobs", "1", "--csv", headless], cwd=work, capture_output=True,
                          text=True, timeout=90, env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    check(done.returncode == 0, f"the headless match failed ({done.returncode}): {done.stderr}")
    with open(watched) as a, open(headless) as b:
        rows = a.read(), b.read()
    check(rows[0] == rows[1],
          f"the replay is not the headless match:\nwatched:\n{rows[0]}\nheadless:\n{rows[1]}")
    log("the watched replay of seed 3 is the headless match")

    earlier = os.path.join(work, "earlier.csv")
    with open(earlier, "w") as f:
        f.write("earlier\n")
    session.start_game(program="velmora-arena", cwd=work,
                       args=["--watch", "3", "--mode", "fuzzy", "--minutes", "5", "--csv", earlier])
    session.wait_window()
    session.game.terminate()
    code = session.wait_exit()
    out = session.stdout_text()
    with open(earlier) as f:
        kept = f.read()
    check(code == STOPPED and "stopped after" in out and kept == "earlier\n",
          f"a replay closed early should exit {STOPPED} and write no row (exit {code}):\n{out}\n"
          f"{session.stderr_text()}\nearlier.csv: {kept}")
    log("a replay closed before its end exits 3 and writes no row")

    session.start_game(program="velmora-arena", cwd=work,
                       args=["--watch", "103", "--mode", f"fll:{HUNTER}", "--minutes", "0.5"])
    session.wait_window()
    session.wait_frame()
    session.key("F2")
    panel = session.frame_where(
        "the fll: controller's panel after F2",
        lambda f: len(f.points(EDGE, PANEL_EDGE)) >= 0.95 * (PANEL_EDGE[3] - PANEL_EDGE[1]))
    session.save(panel, "controller-fll")
    # A title and four score lines alone come to well under 1,500 white pixels; the engine's
    # inputs, memberships and rule activations below them are many more lines.
    text = len(panel.text(PANEL))
    check(text > 3000, f"the fll: controller's panel shows little text ({text} white pixels)")
    session.game.terminate()
    session.wait_exit()
    log(f"F2 on the fll: controller's replay shows its engine ({text} white text pixels)")

    session.start_game(program="velmora-arena", cwd=work,
                       args=["--watch", "1", "--mode", "fuzzy", "--scenario", "siege",
                             "--minutes", "0.5"])
    session.wait_window()
    session.wait_frame()
    session.key("F2")
    running = session.frame_where(
        "the fuzzy machine's panel with Run chosen, in the siege",
        lambda f: len(f.points(EDGE, PANEL_EDGE)) >= 0.95 * (PANEL_EDGE[3] - PANEL_EDGE[1])
        and len(f.points(CHOSEN_BAR, RUN_BAR)) > 50)
    session.save(running, "controller-fuzzy-run")
    session.game.terminate()
    session.wait_exit()
    log("F2 on the fuzzy machine in the siege shows Run scoring and chosen")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    work = os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    artifacts = sys.argv[3] if len(sys.argv) > 3 else os.path.join(work, "artifacts")
    xgame.run("arena-watch", lambda session: body(session, work), [sys.argv[1], artifacts])
