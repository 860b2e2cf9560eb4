#!/usr/bin/python3
"""The real game in a real window in hard conditions, for scripts/reliability.sh.

    window_checks.py bad_image|no_font|resize <folder of the game binary> [<folder for screenshots>]

bad_image  in a folder whose SmallTank.png is a line of text the game starts, its console lists
           the failures, it plays on, and Escape ends it with exit code 0;
no_font    with fontconfig pointed at an empty configuration it runs and draws no text;
resize     the window resized bigger, smaller and back (as a window manager would): the picture is
           not stretched, the mode text stays in the same pixels, the scores keep their place,
           nothing is drawn beyond 800 x 600, and the game runs on and quits.

What each measured is printed on "| " lines; the exit code is the verdict.
"""

import os
import shutil
import sys

import xgame
from xgame import check, figure

CONSOLE_LINES = (0, 36, 300, 180)
SCORES = (640, 515, 800, 595)
PURE_WHITE = xgame.near((255, 255, 255), 0)  # only text is pure white
EMPTY_FONTS = ('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
               "<fontconfig></fontconfig>\n")


def escape(session):
    session.key("Escape")
    code = session.wait_exit()
    figure(f"exit status after Escape: {code}")
    check(code == 0, f"Escape ended the game with exit code {code}")


def running(session, frame):
    """The game draws on: a later frame differs from this one."""
    session.changed_frame(frame)


def bad_image(session):
    folder = os.path.join(session.tmp, "images")
    os.makedirs(folder)
    for name in xgame.image_files():
        shutil.copy(os.path.join(session.bindir, name), folder)
    with open(os.path.join(folder, "SmallTank.png"), "w") as f:
        f.write("This is not an image.\n")
    session.start_x()
    session.start_game(cwd=folder)
    session.wait_window()
    shown = session.frame_where("the console's lines",
                                lambda f: len(f.text(CONSOLE_LINES)) > 200)
    figure(f"screenshot: {session.save(shown, 'console')} "
           f"({len(shown.text(CONSOLE_LINES))} text pixels in the console's lines)")
    running(session, shown)
    escape(session)


def no_font(session):
    conf = os.path.join(session.tmp, "empty-fonts.conf")
    with open(conf, "w") as f:
        f.write(EMPTY_FONTS)
    session.start_x()
    session.start_game(env=dict(session.env(), FONTCONFIG_FILE=conf))
    session.wait_window()
    field = session.frame_where("the field", lambda f: f.share(xgame.BACKGROUND) > 0.4,
                                drawn=False)
    running(session, field)
    frame = session.grab()
    text = len(frame.points(PURE_WHITE))
    figure(f"screenshot: {session.save(frame, 'no-font')} ({text} text pixels)")
    check(text == 0, f"{text} text pixels without a font")
    escape(session)


def resize(session):
    session.start_x(screen="1280x1024")
    session.start_game()
    window = session.wait_window()
    mode_box = xgame.MODE_TEXT_BOX

    def at_size(size):
        return session.frame_where(
            f"a frame of {size[0]} x {size[1]}",
            lambda f: (f.width, f.height) == size and len(f.text(mode_box)) > 50, size=None,
            drawn=False)

    first = at_size(xgame.CLIENT_SIZE)
    session.save(first, "800x600")
    mode_at = first.bounds(first.text(mode_box))
    scores_at = first.bounds(first.text(SCORES)).split("+", 1)[1]
    figure(f"800x600: mode text at {mode_at}, scores from +{scores_at}")
    failures = []
    for size in ((1000, 760), (400, 300), (800, 600)):
        label = f"{size[0]}x{size[1]}"
        window.configure(width=size[0], height=size[1])
        session.dpy.sync()
        # A frame drawn after the first one of the new size: the very first may still be the
        # old picture in the grown window.
        frame = session.changed_frame(at_size(size))
        session.save(frame, label)
        line = f"{label}: mode text at {frame.bounds(frame.text(mode_box))}"
        if frame.bounds(frame.text(mode_box)) != mode_at:
            failures.append(f"{label}: the mode text moved")
        if size == (1000, 760):
            at = frame.bounds(frame.text(SCORES)).split("+", 1)[1]
            beyond = len(frame.points(xgame.WHITE_TEXT, (800, 0, 1000, 760))) + len(
                frame.points(xgame.WHITE_TEXT, (0, 600, 800, 760)))
            line += f", scores from +{at}, {beyond} text pixels beyond 800x600"
            if at != scores_at:
                failures.append(f"{label}: the scores moved")
            if beyond:
                failures.append(f"{label}: text drawn beyond 800 x 600")
        figure(line)
    running(session, session.grab())
    check(not failures, "; ".join(failures))
    escape(session)


if __name__ == "__main__":
    cases = {"bad_image": bad_image, "no_font": no_font, "resize": resize}
    if len(sys.argv) < 3 or sys.argv[1] not in cases:
        sys.exit(__doc__)
    xgame.run(f"reliability-{sys.argv[1]}", cases[sys.argv[1]], sys.argv[2:])
