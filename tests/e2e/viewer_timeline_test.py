#!/usr/bin/python3
"""The viewer's timeline, seeking and help in a real window.

    viewer_timeline_test.py <recording> <folder of the game binary> [<folder for screenshots>]

`velmora --replay FILE` of a recording with kills: the timeline along the bottom shows a green
tick for each kill and the yellow position mark; Space pauses, End takes the mark to the right
end, Home back to the left, two presses of Right 10 s on (the mark where 10 s of the game lie),
and F1 shows the viewer's own keys over the game. Escape ends the viewing with exit code 0.
"""

import os
import sys

import xgame
from xgame import check, log, near

TIMELINE = (0, 576, 800, 600)
TRACK_LEFT, TRACK_RIGHT = 8, 792
POSITION = (255, 208, 64)
KILL = (64, 255, 64)
STATUS_LINE = (0, 534, 420, 552)
HELP_PANEL = (238, 130, 678, 440)


def position_x(frame):
    """The centre column of the yellow position mark, or None."""
    points = frame.points(near(POSITION, 2), TIMELINE)
    if len(points) < 20:
        return None
    xs = sorted(p[0] for p in points)
    return (xs[0] + xs[-1]) / 2


def body(session, recording, seconds):
    session.start_x()
    session.start_game(args=["--replay", recording])
    session.wait_window()
    shown = session.frame_where("the viewer's status line and timeline",
                                lambda f: len(f.text(STATUS_LINE)) >= 20 and position_x(f))
    kills = xgame.blobs(shown.points(near(KILL, 2), TIMELINE), cell=2)
    log(f"kill ticks on the timeline: {len(kills)}")
    check(len(kills) == 2, f"the recording holds 2 kills; the timeline shows {len(kills)} ticks")

    session.key("space")
    session.key("End")
    at_end = session.frame_where("the mark at the right end",
                                 lambda f: (position_x(f) or 0) > TRACK_RIGHT - 6)
    session.save(at_end, "viewer-end")

    session.key("Home")
    session.frame_where("the mark at the left end", lambda f: (position_x(f) or 999) < TRACK_LEFT + 6)
    session.key("Right")
    session.key("Right")
    expected = TRACK_LEFT + (TRACK_RIGHT - TRACK_LEFT) * 10.0 / seconds
    sought = session.frame_where("the mark 10 s on",
                                 lambda f: abs((position_x(f) or -99) - expected) <= 3)
    log(f"after two presses of Right the mark stands at x {position_x(sought)}, 10 s at {expected}")
    session.save(sought, "viewer-seek")

    before = shown.text(HELP_PANEL)
    session.key("F1")
    helped = session.frame_where("the viewer's help",
                                 lambda f: len(f.text(HELP_PANEL) - before) >= 400)
    session.save(helped, "viewer-help")

    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape ended the viewer with exit code {code}")


def recording_seconds(path):
    """A match recording's length from its header's minutes."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().split()
    minutes = [float(w.split("=")[1]) for w in header if w.startswith("minutes=")]
    check(minutes, f"{path}: no minutes in its header")
    return minutes[0] * 60.0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path = os.path.abspath(sys.argv[1])
    length = recording_seconds(path)
    xgame.run("viewer-timeline", lambda session: body(session, path, length), sys.argv[2:])
