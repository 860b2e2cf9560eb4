#!/usr/bin/python3
"""A person's match, recorded in a real window and played back.

    match_test.py <folder of the game binary> [<folder for screenshots>]

`velmora --match 5 --minutes 0.2 --record FILE` shows the time left, keeps the controller when
Shift is released (and says so), and ends by itself with exit code 0 and the match's row. The
recording replays headless to the same row. In the viewer (`velmora --replay FILE`) the status
line is shown, Space pauses (the picture stands still while "+" changes the speed shown), "."
steps one frame, and the game's keys pressed meanwhile change nothing: it ends with the same row.

Every check reads text by its white pixels or compares the whole field of a paused replay; the
match is twelve seconds long so that a busy machine still sees the note about Shift before its end.
"""

import os
import subprocess

import xgame
from xgame import check, log

NOTE_LAST = (0, 534, 420, 552)   # the last note line, above the state line
NOTE_ABOVE = (0, 516, 420, 534)  # the line above it
FIELD = (0, 190, 800, 500)       # below the console's lines, above the notes


def has_text(frame, box):
    return len(frame.text(box)) >= 20


def row_of(stdout):
    return stdout[:stdout.index("recorded to ")] if "recorded to " in stdout else stdout


def body(session):
    session.start_x()
    recording = os.path.join(session.tmp, "match.vrec")
    session.start_game(args=["--match", "5", "--minutes", "0.2", "--record", recording])
    session.wait_window()
    first = session.wait_frame()
    check(has_text(first, NOTE_LAST), "no time-left line under the field")
    session.save(first, "first-frame")
    # "User Controlled"; a switch would write one of the machines' longer names there.
    user = first.text(xgame.MODE_TEXT_BOX)
    check(len(user) >= 50, "no mode text at the top left")

    session.xdotool("keydown", "Up")
    session.key("space")
    session.key("Shift_L")
    told = session.frame_where("the note about Shift", lambda f: has_text(f, NOTE_ABOVE))
    session.save(told, "shift-note")
    changed = xgame.differs(told.text(xgame.MODE_TEXT_BOX), user)
    check(changed < 0.05, f"Shift changed the mode text during a match by {changed:.0%}")
    session.xdotool("keyup", "Up")

    code = session.wait_exit(timeout=30)
    check(code == 0, f"the match ended with exit code {code}")
    played = row_of(session.stdout_text())
    log(f"the game's row:\n{played}")
    check(played.startswith("user seed 5, 840 frames (12.0 s)"), "the match did not run its frames")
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
    paused = session.frame_where("the PAUSED line", lambda f: has_text(f, NOTE_ABOVE))
    session.save(paused, "viewer-paused")
    # "=" (the unshifted "+") changes only the speed on the status line: the frame that shows it
    # was drawn after the paused one, however long this machine took, and its field is the same.
    # While paused the status line is the one above the PAUSED line.
    status = paused.text(NOTE_ABOVE)
    session.key("equal")
    still = session.frame_where("the new speed on the status line",
                                lambda f: xgame.differs(f.text(NOTE_ABOVE), status) > 0)
    check(still.region(FIELD) == paused.region(FIELD), "the picture moved while paused")
    session.key("period")
    stepped = session.frame_where("a single step",
                                  lambda f: f.region(FIELD) != still.region(FIELD))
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
