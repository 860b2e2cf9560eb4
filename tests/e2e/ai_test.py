#!/usr/bin/python3
"""The fuzzy state machine at work in the real game.

    ai_test.py <folder of the game binary> [<folder for screenshots>]

In fuzzy control, the mode the game starts in, the good tank drives away from the centre and
shells show on the field. Its own shells are told from the enemies' by what they do: one destroys
an enemy tank, so the "Velmora:" counter at the bottom right, which only the good tank's hits
raise, changes and an enemy tank is gone. The game's clock is the wall clock, so how far it has
played by a given moment depends on the machine: the test waits for each of these, it does not
time them.
"""

import time

import xgame
from xgame import check, log

KILLS_BOX = (650, 552, 800, 572)


def body(session):
    palette = xgame.Palette(session.bindir)
    bullet = xgame.near(palette.bullet, 6)

    session.start_x()
    session.start_game()
    session.wait_window()
    first = session.wait_frame()
    started = time.monotonic()
    session.save(first, "fuzzy-start")
    check(first.text(xgame.STATE_TEXT_BOX), "no state line at the bottom left in fuzzy control")
    origin = xgame.find_good_tank(first, palette)
    check(origin is not None, "the good tank is not on the screen")
    check(xgame.distance(origin, xgame.CENTRE) < 40, f"the good tank starts at {origin}")
    counted = first.text(KILLS_BOX)
    check(counted, "no counter text at the bottom right")
    # Four at start-up; fewer if a kill came before this first screenshot, or two overlap.
    enemies = len(xgame.enemy_tanks(first, palette))
    check(enemies >= 1, "no enemy tank on the field")

    # Watch from the first frame on: a shell is on the screen for half a second at most, and
    # much less when it hits a tank close by.
    driven = False
    shell_seen = False
    killed = False
    frame = first
    while not (driven and shell_seen and killed):
        elapsed = time.monotonic() - started
        check(elapsed < 30, f"after 30 s of fuzzy control: driven away {driven}, "
                            f"shell seen {shell_seen}, enemy destroyed {killed}")
        check(session.game.poll() is None, f"the game exited with {session.game.returncode}")
        there = xgame.find_good_tank(frame, palette)
        if not driven and there is not None and xgame.distance(origin, there) >= 30:
            driven = True
            session.save(frame, "driven")
            log(f"good tank from {origin[0]:.0f}, {origin[1]:.0f} to {there[0]:.0f}, "
                f"{there[1]:.0f} after {elapsed:.2f} s")
        if not shell_seen and len(frame.points(bullet)) >= 4:
            shell_seen = True
            session.save(frame, "shell")
            log(f"a shell is on the field after {elapsed:.2f} s")
        if not killed:
            counter = frame.text(KILLS_BOX)
            if len(counter ^ counted) >= 8:
                killed = True
                session.save(frame, "kill")
                log(f"the kill counter changed after {elapsed:.2f} s")
                left = len(xgame.enemy_tanks(frame, palette))
                check(left < enemies,
                      f"the kill counter changed but {left} of {enemies} enemy tanks are there")
        frame = session.grab()

    session.key("Escape")
    check(session.wait_exit() == 0, "Escape did not end the game with exit code 0")


if __name__ == "__main__":
    xgame.run("ai", body)
