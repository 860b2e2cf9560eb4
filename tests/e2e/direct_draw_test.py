#!/usr/bin/python3
"""A real X11 window's pixels drawn by the layer's direct loops and through SDL alone are the same.

    direct_draw_test.py <folder of the game binary> [<folder for screenshots>]

The game replays a recorded match in its window twice, once as it runs and once with
VELMORA_DIRECT_DRAW=off. Each time the viewer is paused, sent back to the start and stepped a
fixed number of frames, with every overlay on, so both windows show the same frame: threat tiles,
turned tanks, the HUD, the overlays' boxes, lines and text. The two screenshots must be equal in
every pixel but those of the frame-rate text, which shows the wall clock.
"""

import os

import xgame
from xgame import check, log

RECORDING = os.path.join(xgame.SOURCE_ROOT, "tests", "recordings", "player-seed1.vrec")
STEPS = 40
# The frame-rate text at the top right, the one part of the frame that depends on timing.
FPS_BOX = (690, 0, 800, 20)


def masked(frame):
    """The frame's pixels with the frame-rate text blanked."""
    rgb = bytearray(frame.rgb)
    left, top, right, bottom = FPS_BOX
    for y in range(top, bottom):
        start = (y * frame.width + left) * 3
        rgb[start:(y * frame.width + right) * 3] = bytes(3 * (right - left))
    return bytes(rgb)


def still_frame(session):
    """A screenshot once two taken a little apart agree: every step asked for has been drawn."""
    last = [None]

    def probe():
        check(session.game.poll() is None, f"the game exited with {session.game.returncode}")
        frame = session.grab()
        pixels = masked(frame)
        same = pixels == last[0]
        last[0] = pixels
        return frame if same else None

    return xgame.wait_until("a still frame", probe, 30, interval=0.3)


def shown(session, direct):
    env = session.env()
    env.pop("VELMORA_DIRECT_DRAW", None)
    env.pop("VELMORA_RENDERER", None)
    if not direct:
        env["VELMORA_DIRECT_DRAW"] = "off"
    session.start_game(env, args=("--replay", RECORDING))
    session.wait_window()
    session.wait_frame()
    session.key("space", "Home", "F1", "F2", "F3")
    session.type("." * STEPS)
    frame = still_frame(session)
    session.save(frame, "direct" if direct else "through-sdl")
    lines = [line for line in session.stderr_text().splitlines() if "drawing with" in line]
    check(lines and "software renderer" in lines[0],
          f"the window is not drawn by SDL's software renderer: {lines}")
    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape ended the replay with exit code {code}")
    session.game = None
    return frame


def body(session):
    session.start_x()
    direct = shown(session, True)
    through_sdl = shown(session, False)
    # The comparison means something only over a frame with much drawn in it.
    covered = sum(1 for p in direct.region((0, 20, 800, 600)) if p != xgame.BACKGROUND)
    log(f"{covered} pixels below the top line are not the background")
    check(covered > 50000, f"only {covered} pixels are drawn: the frame is nearly empty")
    a, b = masked(direct), masked(through_sdl)
    differing = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
    if differing:
        where = [(i % direct.width, i // direct.width) for i in differing[:5]]
        raise xgame.Failure(f"{len(differing)} pixels differ between the two ways, first at "
                            f"{where}")


if __name__ == "__main__":
    xgame.run("direct-draw", body)
