#!/usr/bin/python3
"""A person's match, recorded in a real window and played back.

    match_test.py <folder of the game binary> [<folder for screenshots>]

`velmora --match 5 --minutes 0.1 --record FILE` shows the time left, keeps the controller when
Shift is released (and says so), and ends by itself with exit code 0 and the match's row. The
recording replays headless to the same row. In the viewer (`velmora --replay FILE`) the status
line is shown, Space pauses (the picture stands still), "." steps one frame, "+" speeds it up, and
the game's keys pressed meanwhile change nothing: it ends with the same row.
"""

import os
import subprocess
import time

import xgame
from xgame import check, log

NOTE_LAST = (0, 534, 420, 552)   # the last note line, above the state line
NOTE_ABOVE = (0, 516, 420, 534)  # the line above it
MODE_TEXT = (0, 0, 250, 18)      # "User Controlled"
FIELD = (0, 190, 800, 500)       # below the console's lines, above the notes


def has_text(frame, box):
    return len(frame.points(xgame.WHITE_TEXT, box)) >= 20


def row_of(stdout):
    return stdout[:stdout.index("recorded to ")] if "recorded to " in stdout else stdout


def body(session):
    session.start_x()
    recording = os.path.join(session.tmp, "match.vrec")
    session.start_game(args=["--match", "5", "--minutes", "0.1", "--record", recording])
    session.wait_window()
    first = session.wait_frame()
    check(has_text(first, NOTE_LAST), "no time-left line under the field")
    session.save(first, "first-frame")

    session.xdotool("keydown", "Up")
    session.key("space")
    before = session.grab().region(MODE_TEXT)
    session.key("Shift_L")
    told = xgame.wait_until("the note about Shift",
                            lambda: (lambda f: f if has_text(f, NOTE_ABOVE) else None)(
                                session.grab()), 5)
    session.save(told, "shift-note")
    check(told.region(MODE_TEXT) == before, "Shift changed the control mode during a match")
    session.xdotool("keyup", "Up")

    code = session.wait_exit(timeout=30)
    check(code == 0, f"the match ended with exit code {code}")
    played = row_of(session.stdout_text())
    log(f"the game's row:\n{played}")
    check(played.startswith("user seed 5, 420 frames (6.0 s)"), "the match did not run its frames")
    check(os.path.getsize(recording) > 0, "no recording written")

    headless = subprocess.run([os.path.join(session.bindir, "velmora"), "--replay", recording,
                               "--headless"], capture_output=True, text=True, timeout=60,
                              cwd=session.bindir, env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    check(headless.returncode == 0, f"headless replay failed: {headless.stderr}")
    check(headless.stdout == played, f"headless replay gave another row:\n{headless.stdout}")

    session.start_game(args=["--replay", recording])
    session.wait_window()
    shown = session.wait_frame()
    check(has_text(shown, NOTE_LAST), "the viewer shows no status line")
    session.key("space")
    paused = xgame.wait_until("the PAUSED line",
                              lambda: (lambda f: f if has_text(f, NOTE_ABOVE) else None)(
                                  session.grab()), 5)
    session.save(paused, "viewer-paused")
    time.sleep(0.3)
    still = session.grab()
    check(still.region(FIELD) == paused.region(FIELD), "the picture moved while paused")
    session.key("period")
    stepped = xgame.wait_until("a single step",
                               lambda: (lambda f: f if f.region(FIELD) != still.region(FIELD)
                                        else None)(session.grab()), 5)
    session.save(stepped, "viewer-stepped")
    # The game's keys while viewing reach nothing: the row stays the match's.
    session.xdotool("keydown", "Left")
    session.key("space", "plus", "plus", "plus", "plus", "Shift_L", "Tab", "h")
    session.xdotool("keyup", "Left")
    code = session.wait_exit(timeout=30)
    check(code == 0, f"the viewer ended with exit code {code}")
    viewed = session.stdout_text()
    check(viewed == played, f"the viewer printed another row:\n{viewed}")


if __name__ == "__main__":
    xgame.run("match", body)
