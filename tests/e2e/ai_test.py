#!/usr/bin/python3
"""The fuzzy state machine at work in the real game.

    ai_test.py <folder of the game binary> [<folder for screenshots>]

In fuzzy control, the mode the game starts in, the good tank drives away from the centre within a
second and shells show on the field. Its own shells are told from the enemies' by what they do:
one destroys an enemy tank, so the "Velmora:" counter at the bottom right, which only the good
tank's hits raise, changes from 0 and an enemy tank is gone.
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
    check(first.points(xgame.WHITE_TEXT, xgame.STATE_TEXT_BOX),
          "no state line at the bottom left in fuzzy control")
    origin = xgame.find_good_tank(first, palette)
    check(origin is not None, "the good tank is not on the screen")
    no_kills = set(first.points(xgame.WHITE_TEXT, KILLS_BOX))
    check(no_kills, "no counter text at the bottom right")
    check(len(xgame.enemy_tanks(first, palette)) == 4, "the four enemy tanks are not on the field")

    # Watch from the first frame on: a shell is on the screen for half a second at most, and
    # much less when it hits a tank close by.
    later = None
    shell_seen = False
    killed = False
    frame = first
    while later is None or not (shell_seen and killed):
        elapsed = time.monotonic() - started
        check(elapsed < 30,
              f"after 30 s of fuzzy control: shell seen {shell_seen}, enemy destroyed {killed}")
        check(session.game.poll() is None, f"the game exited with {session.game.returncode}")
        if later is None and elapsed >= 1.0:
            later = frame
            session.save(later, "fuzzy-1s")
            there = xgame.find_good_tank(later, palette)
            check(there is not None, "the good tank is not on the screen a second later")
            log(f"good tank from {origin[0]:.0f}, {origin[1]:.0f} to {there[0]:.0f}, "
                f"{there[1]:.0f} after {elapsed:.2f} s")
            check(xgame.distance(origin, there) >= 30,
                  f"the good tank stayed near {origin} for a second in fuzzy control")
        if not shell_seen and len(frame.points(bullet)) >= 4:
            shell_seen = True
            session.save(frame, "shell")
            log(f"a shell is on the field after {elapsed:.2f} s")
        if not killed:
            counter = set(frame.points(xgame.WHITE_TEXT, KILLS_BOX))
            if len(counter ^ no_kills) >= 8:
                killed = True
                session.save(frame, "kill")
                log(f"the kill counter changed after {elapsed:.2f} s")
                left = len(xgame.enemy_tanks(frame, palette))
                check(left < 4, f"the kill counter changed but {left} enemy tanks are still there")
        frame = session.grab()

    session.key("Escape")
    check(session.wait_exit() == 0, "Escape did not end the game with exit code 0")


if __name__ == "__main__":
    xgame.run("ai", body)
