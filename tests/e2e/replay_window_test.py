#!/usr/bin/python3
"""The viewer of a recording opens one window.

    replay_window_test.py <recording> <folder of the game binary> [<folder for screenshots>]

`velmora --replay FILE` in a real window: once the viewer shows its status line, the X server
holds exactly one top-level window, the game's "Velmora", mapped; a second start of the game
inside the viewer would add a second window (or an unmapped one) and fail here. Escape ends the
viewing with exit code 0.
"""

import os
import sys

import xgame
from xgame import check, log

STATUS_LINE = (0, 534, 420, 552)  # "REPLAY  seed ...", the last note above the state line


def body(session, recording):
    session.start_x()
    before = session.top_level_windows()
    check(not before, f"the X server holds windows before the game starts: {before}")
    session.start_game(args=["--replay", recording])
    window = session.wait_window()
    # The status line is drawn by the viewer's own loop, after every start-up of the replay.
    shown = session.frame_where("the viewer's status line",
                                lambda f: len(f.text(STATUS_LINE)) >= 20)
    session.save(shown, "viewer")
    windows = session.top_level_windows()
    log(f"top-level windows while viewing: {windows}")
    check(len(windows) == 1, f"{len(windows)} top-level windows while viewing: {windows}")
    check(int(windows[0][0], 16) == window.id and windows[0][1] == xgame.CAPTION,
          f"the one window is {windows[0]}, not the game's mapped 0x{window.id:x}")
    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape ended the viewer with exit code {code}")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    recording = os.path.abspath(sys.argv[1])
    xgame.run("replay-window", lambda session: body(session, recording), sys.argv[2:])
