#!/usr/bin/python3
"""What the field shows at start-up, and the user driving the good tank with the Up key.

    world_test.py <folder of the game binary> [<folder for screenshots>]

Right after the window appears: Shift hands the good tank to the user, so no controller moves it;
the first frame in user mode shows red threat tiles on the enemy tanks' cells and the good tank
at the centre. Holding Up then drives the good tank down the screen, the way it faces at start,
and once Up is released it stays where it is.
"""

import time

import xgame
from xgame import check, log

# Cells of the four enemy tanks of the start-up population: (96, 96), (128, 480), (320, 256) and
# (224, 32) divided by the 32-pixel tile.
ENEMY_CELLS = [(3, 3), (4, 15), (10, 8), (7, 1)]
# Spots on the right of the field that no threat reaches at start-up.
QUIET_SPOTS = [(770, 250), (780, 330), (760, 410)]


def in_user_mode(session):
    """A frame that shows user control: the state line at the bottom left is gone."""
    frame = session.grab()
    shown = frame.rendered() and not frame.points(xgame.WHITE_TEXT, xgame.STATE_TEXT_BOX)
    return frame if shown else None


def body(session):
    palette = xgame.Palette(session.bindir)
    red = palette.red_tile
    check(red[0] > 100 and red[0] > red[2] + 40 and red[0] > red[1] + 40,
          f"the red threat tile over the field is {red}, which is not reddish")

    session.start_x()
    session.start_game()
    session.wait_window()
    # At once, before the fuzzy machine has driven the tank anywhere.
    session.tap_now("Shift_L")
    log("shift released")
    frame = xgame.wait_until("the HUD to show user control", lambda: in_user_mode(session), 10)
    start = session.save(frame, "start")
    log(f"user mode shown; saved {start}")

    tile = xgame.near(red, 8)
    for col, row in ENEMY_CELLS:
        # The enemy tank covers most of its own tile; the tile shows through the transparent
        # corners of its image.
        seen = len(frame.points(tile, xgame.tile_box(col, row)))
        check(seen >= 20, f"no red threat tile at the enemy cell ({col}, {row}): "
                          f"{seen} red pixels on it")
    for spot in QUIET_SPOTS:
        check(frame.region(xgame.box_around(spot, 8)) == [xgame.BACKGROUND] * 289,
              f"the field around {spot}, where no enemy threatens, is not plain 0x000064")

    before = xgame.find_good_tank(frame, palette)
    check(before is not None, "the good tank is not on the screen")
    check(xgame.distance(before, xgame.CENTRE) < 40,
          f"the good tank is at {before}, not at the centre (400, 300)")
    log(f"good tank at {before[0]:.1f}, {before[1]:.1f}")

    # Hold Up until the tank has visibly driven, however slowly this machine runs the game.
    path = (int(before[0]) - 80, int(before[1]) - 80, int(before[0]) + 80, 600)
    session.xdotool("keydown", "Up")
    try:
        def driven():
            here = xgame.find_good_tank(session.grab(), palette, path)
            return here if here and xgame.distance(here, before) >= 80 else None

        xgame.wait_until("the good tank to drive with Up held", driven, 10)
    finally:
        session.xdotool("keyup", "Up")
    # Nobody drives the tank in user control: once the key is up it comes to rest.
    def at_rest():
        frame = session.grab()
        here = xgame.find_good_tank(frame, palette)
        time.sleep(0.2)
        again = xgame.find_good_tank(session.grab(), palette)
        return (frame, here) if here and again and xgame.distance(here, again) < 1 else None

    moved, after = xgame.wait_until("the good tank to stop after Up is released", at_rest, 10)
    session.save(moved, "after-up")
    dx, dy = after[0] - before[0], after[1] - before[1]
    log(f"good tank moved by {dx:.1f}, {dy:.1f}")
    check(dy >= 60 and abs(dx) < dy / 2,
          f"Up moved the good tank by ({dx:.1f}, {dy:.1f}), not down the screen")

    session.key("Escape")
    check(session.wait_exit() == 0, "Escape did not end the game with exit code 0")


if __name__ == "__main__":
    xgame.run("world", body)
