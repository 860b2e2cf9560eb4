#!/usr/bin/python3
"""The game as a program: its window, how it ends, and what it does without a display.

    shell_test.py escape|close|focus|no_display <folder of the game binary> [<folder for screenshots>]

escape      the window is named Velmora, its client area is 800 x 600, the first frame shows the
            dark blue field, and releasing Escape ends the program with exit code 0;
close       a window manager's close request (WM_DELETE_WINDOW) ends it with exit code 0;
focus       Escape held while the keyboard focus moves to another window and released there
            does not quit the game; a press and release back in the game window does;
no_display  with no display at all it says why on stderr and exits with code 1.
"""

import os
import subprocess
import sys

from Xlib import X
from Xlib.ext import xtest

import xgame
from xgame import check, log

# The field's colour shows wherever no tile, sprite or text covers it: on most of the window in the
# first seconds, whatever has moved by the time the screenshot is taken.
FIELD_SHARE = 0.4
# The console's input line and the colour of its text.
INPUT_BOX = (0, 180, 640, 198)
GREEN_TEXT = xgame.ranges((0, 60), (160, 255), (0, 90))


def started(session):
    session.start_x()
    session.start_game()
    window = session.wait_window()
    log(f"window 0x{window.id:x} mapped")
    return window


def escape(session):
    window = started(session)
    geometry = window.get_geometry()
    check((geometry.width, geometry.height) == xgame.CLIENT_SIZE,
          f"client area is {geometry.width} x {geometry.height}, not 800 x 600")

    frame = session.wait_frame()
    session.save(frame, "first-frame")
    blue = frame.share(xgame.BACKGROUND)
    check(blue >= FIELD_SHARE, f"only {blue:.0%} of the window is the field's 0x000064")

    # The same pixels through ImageMagick's screenshot of the window, the way a person would
    # take one.
    shot = os.path.join(session.tmp, "import.png")
    subprocess.run(["import", "-window", hex(window.id), shot], env=session.env(), check=True,
                   timeout=60)
    session.keep(shot, "import")
    width, height, pixels = xgame.read_image(shot)
    check((width, height) == xgame.CLIENT_SIZE, f"import took {width} x {height} pixels")
    blue = sum(p[:3] == xgame.BACKGROUND for p in pixels) / len(pixels)
    check(blue >= FIELD_SHARE, f"only {blue:.0%} of import's screenshot is the field's 0x000064")

    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape ended the game with exit code {code}")


def close(session):
    started(session)
    session.wait_frame()
    session.close_request()
    log("close request sent")
    code = session.wait_exit()
    check(code == 0, f"the close request ended the game with exit code {code}")


def focus(session):
    window = started(session)
    session.wait_frame()
    dpy = session.dpy
    screen = dpy.screen()
    other = screen.root.create_window(0, 0, 100, 100, 0, screen.root_depth, X.InputOutput,
                                      X.CopyFromParent, background_pixel=screen.white_pixel)
    other.set_wm_name("Somewhere else")
    other.map()
    dpy.sync()
    xgame.wait_until("the other window mapped",
                     lambda: other.get_attributes().map_state == X.IsViewable, 10)

    escape = dpy.keysym_to_keycode(xgame.XK.string_to_keysym("Escape"))
    xtest.fake_input(dpy, X.KeyPress, escape)
    dpy.sync()
    other.set_input_focus(X.RevertToParent, X.CurrentTime)
    dpy.sync()
    xtest.fake_input(dpy, X.KeyRelease, escape)
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    dpy.sync()
    log("Escape pressed in the game, released in another window")

    # Text typed after the focus came back reaches the game behind the focus events: once it
    # shows on the console's input line, the game has handled the focus loss and played on.
    session.type("www")

    def typed():
        check(session.game.poll() is None,
              f"the game ended ({session.game.returncode}) on a release it never received")
        return len(session.grab().points(GREEN_TEXT, INPUT_BOX)) >= 15
    xgame.wait_until("the typed text on the console's input line", typed, 20)
    session.save(session.grab(), "after-focus-loss")

    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape in the game window ended it with exit code {code}")


def no_display(session):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    session.start_game(env=env)
    code = session.wait_exit(timeout=30)
    err = session.stderr_text()
    log(f"stderr: {err.strip()}")
    check(code == 1, f"without a display the game exited with {code}, not 1")
    lines = [line for line in err.splitlines() if line.strip()]
    check(lines, "without a display the game said nothing on stderr")


if __name__ == "__main__":
    cases = {"escape": escape, "close": close, "focus": focus, "no_display": no_display}
    if len(sys.argv) < 3 or sys.argv[1] not in cases:
        sys.exit(__doc__)
    xgame.run(f"shell-{sys.argv[1]}", cases[sys.argv[1]], sys.argv[2:])
