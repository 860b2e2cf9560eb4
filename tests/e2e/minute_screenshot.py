#!/usr/bin/python3
"""Takes one screenshot of the game after a minute of fuzzy play, for people to look at; it checks
nothing and is not part of the test suite.

    minute_screenshot.py <folder of the game binary> <out.png> [<seconds, 60 by default>]
"""

import os
import sys
import time

import xgame


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    bindir, out = sys.argv[1], os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    session = xgame.Session(bindir, "minute", os.path.dirname(out))
    try:
        session.start_x()
        session.start_game()
        session.wait_window()
        session.wait_frame()
        xgame.log(f"playing for {seconds:g} s")
        time.sleep(seconds)
        xgame.check(session.game.poll() is None,
                    f"the game exited with {session.game.returncode} during play")
        session.grab().save_png(out)
        xgame.log(f"saved {out}")
        session.key("Escape")
        code = session.wait_exit()
        xgame.check(code == 0, f"Escape ended the game with exit code {code}")
    except xgame.Failure as failure:
        sys.exit(f"FAILED: {failure}")
    finally:
        session.close()


if __name__ == "__main__":
    main()
