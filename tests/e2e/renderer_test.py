#!/usr/bin/python3
"""Which renderer draws the game in a real window, and that each one draws it.

    renderer_test.py <folder of the game binary> [<folder for screenshots>]

Xvfb has no GPU: the OpenGL that SDL would use is Mesa's software rasteriser. Left to itself the
game must draw with SDL's software renderer into the window, say so once on stderr, and never load
the OpenGL driver into its own process; VELMORA_RENDERER=accelerated must bring OpenGL back and
VELMORA_RENDERER=software must take the software renderer without asking. Every run must show the
field and the good tank.
"""

import xgame
from xgame import check, log

# The field's colour covers most of the window in the first seconds (see shell_test.py).
FIELD_SHARE = 0.4
# Names of Mesa's OpenGL driver files as they appear in a process's memory map.
GL_DRIVER_NAMES = ("swrast_dri", "libgallium", "llvmpipe", "libLLVM")


def gl_driver_loaded(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return any(name in line for line in maps for name in GL_DRIVER_NAMES)


def run_once(session, value, expect_software):
    env = session.env()
    env.pop("VELMORA_RENDERER", None)
    if value is not None:
        env["VELMORA_RENDERER"] = value
    session.start_game(env)
    session.wait_window()
    frame = session.wait_frame()
    session.save(frame, f"first-frame-{value or 'auto'}")
    blue = frame.share(xgame.BACKGROUND)
    check(blue >= FIELD_SHARE, f"{value}: only {blue:.0%} of the window is the field's 0x000064")
    palette = xgame.Palette(session.bindir)
    check(xgame.find_good_tank(frame, palette) is not None, f"{value}: no good tank on the screen")

    # The line is written before the first frame; give stderr a moment to reach the file.
    lines = xgame.wait_until("the renderer line on stderr",
                             lambda: [l for l in session.stderr_text().splitlines()
                                      if "drawing with" in l], 5)
    check(len(lines) == 1, f"{value}: {len(lines)} renderer lines: {lines}")
    line = lines[0]
    log(f"{value or 'auto'}: {line}")
    wanted = "software renderer" if expect_software else "accelerated renderer"
    check(wanted in line, f"{value}: expected the {wanted}, stderr says: {line}")
    loaded = gl_driver_loaded(session.game.pid)
    check(loaded != expect_software,
          f"{value}: the OpenGL driver is {'' if loaded else 'not '}in the game's process")
    return line


def body(session):
    session.start_x()
    auto = None
    for value, software in ((None, True), ("software", True), ("accelerated", False)):
        line = run_once(session, value, software)
        if value is None:
            auto = line
        session.key("Escape")
        code = session.wait_exit()
        check(code == 0, f"{value}: Escape ended the game with exit code {code}")
        session.game = None
    check("a software rasteriser" in auto, f"auto: the line does not say why: {auto}")


if __name__ == "__main__":
    xgame.run("renderer", body)
