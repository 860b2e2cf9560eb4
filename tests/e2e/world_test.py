#!/usr/bin/python3
"""What the field shows at start-up, and the user driving the good tank with the Up key.

    world_test.py <folder of the game binary> [<folder for screenshots>]

Right after the window appears: Shift hands the good tank to the user, so no controller moves it;
the first frame in user mode shows red threat tiles under the enemy tanks, wherever they have
driven by the time it is taken, the plain field far from every one of them, and the good tank at
the centre. Holding Up then drives the good tank down the screen, the way it faces at start, and
once Up is released it stays where it is while the game draws on.
"""

import xgame
from xgame import check, log

# Spots on the right of the field, where no threat reaches at start-up.
QUIET_SPOTS = [(770, 250), (780, 330), (760, 410)]
# Farther than this from every enemy tank no threat tile is drawn.
THREAT_REACH = 250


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
    enemies = xgame.enemy_tanks(frame, palette)
    check(enemies, "no enemy tank on the field")
    for at in enemies:
        # The enemy tank covers most of its own tile; the tile shows through the transparent
        # corners of its image and on the cells around it.
        seen = len(frame.points(tile, xgame.box_around(at, 24)))
        check(seen >= 20, f"no red threat tile under the enemy tank at {at[0]:.0f}, {at[1]:.0f}: "
                          f"{seen} red pixels around it")
    for spot in QUIET_SPOTS:
        if min(xgame.distance(spot, at) for at in enemies) < THREAT_REACH:
            log(f"an enemy tank has come within reach of {spot}; not looked at")
            continue
        check(frame.region(xgame.box_around(spot, 8)) == [xgame.BACKGROUND] * 289,
              f"the field around {spot}, where no enemy threatens, is not plain 0x000064")
    log(f"red tiles under the {len(enemies)} enemy tanks found")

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
    # Nobody drives the tank in user control: once the key is up it comes to rest, and stays
    # where it is in a frame drawn later (the enemies, the shells and the frame rate change it).
    def at_rest():
        frame = session.grab()
        here = xgame.find_good_tank(frame, palette)
        again = xgame.find_good_tank(session.changed_frame(frame), palette)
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
