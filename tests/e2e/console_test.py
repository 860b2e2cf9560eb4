#!/usr/bin/python3
"""The HUD's control-mode text and the console, typed into the real window.

    console_test.py <folder of the game binary> [<folder for screenshots>]

Shift releases cycle the mode text at the top left (fuzzy, user, crisp, back to fuzzy). Then, in
user control so that the good tank neither drives nor shoots by itself: "kill" brings the good
tank back to the centre after Up drove it away; the typed line shows in green at y = 180 and Tab
hides and shows the console; "tank big 20 12" adds an enemy whose own cell (640, 384) turns red;
"health 12 3" puts a health pack at (384, 96). Escape ends the game with exit code 0.

The keys keep their game meaning while the console is open, so the commands are typed in lower
case (a Shift release would change the control mode), none starts with "l" (which recalls the
newest line), and each space fires a shell straight down from the respawned tank, away from the
new enemy tank.
"""

import xgame
from xgame import check, log

INPUT_BOX = (0, 180, 640, 198)
# The two newest console lines, at y = 144 and 162.
LINES_BOX = (0, 144, 640, 180)
GREEN_TEXT = xgame.ranges((0, 60), (160, 255), (0, 90))
NEW_TANK_CELL = (20, 12)
NEW_PACK = (384, 96)


def mode_text(frame):
    return frame.text(xgame.MODE_TEXT_BOX)


def state_line_shown(frame):
    return bool(frame.text(xgame.STATE_TEXT_BOX))


def user_control(frame):
    return not state_line_shown(frame)


differs = xgame.differs


def body(session):
    palette = xgame.Palette(session.bindir)
    session.start_x()
    session.start_game()
    session.wait_window()

    def frame_where(what, condition):
        return session.frame_where(what, condition, timeout=10)

    fuzzy = session.wait_frame()
    fuzzy_text = mode_text(fuzzy)
    check(len(fuzzy_text) >= 50, "no mode text at the top left")
    check(state_line_shown(fuzzy), "no state line at the bottom left in fuzzy control")
    session.save(fuzzy, "mode-fuzzy")

    session.key("shift")
    user = frame_where("the state line to go in user control", user_control)
    user_text = mode_text(user)
    session.save(user, "mode-user")
    check(differs(user_text, fuzzy_text) > 0.3,
          "the mode text at the top left did not change from fuzzy to user control")

    session.key("shift", "shift")
    back = frame_where("the fuzzy mode text to come back after two more Shift releases",
                       lambda f: state_line_shown(f) and differs(mode_text(f), fuzzy_text) < 0.05)
    session.save(back, "mode-fuzzy-again")
    log(f"mode text: fuzzy to user differs by {differs(user_text, fuzzy_text):.0%}, "
        f"fuzzy to fuzzy again by {differs(mode_text(back), fuzzy_text):.0%}")

    session.key("shift")
    user_again = frame_where("user control", user_control)
    check(differs(mode_text(user_again), user_text) < 0.05, "the user mode text is not the same")

    def line_typed(frame):
        return len(frame.points(GREEN_TEXT, INPUT_BOX)) >= 15

    def entered(command):
        """Presses Enter and returns the first frame without the input line. The game runs the
        command while it handles the key, before it draws again, so the command's effect shows
        in that very frame, however slowly this machine runs the game."""
        session.key("Return")
        return frame_where(f"Enter to clear the input line {command!r}",
                           lambda f: not f.points(GREEN_TEXT, INPUT_BOX))

    def run_command(command):
        session.type(command)
        frame_where(f"{command!r} to show in green at y = 180", line_typed)
        return entered(command)

    def good_tank(frame, box=None):
        here = xgame.find_good_tank(frame, palette, box)
        check(here is not None, "the good tank is not on the screen")
        return here

    # The fuzzy machine drove and turned the tank meanwhile; "kill" puts it back at the centre,
    # facing down.
    here = good_tank(run_command("kill"))
    check(xgame.distance(here, xgame.CENTRE) < 3, f"after kill the good tank is at {here}")
    below = (300, 200, 500, 600)
    session.xdotool("keydown", "Up")
    try:
        frame_where("Up to drive the good tank away from the centre", lambda f: (
            (where := xgame.find_good_tank(f, palette, below)) is not None
            and xgame.distance(where, xgame.CENTRE) > 80))
    finally:
        session.xdotool("keyup", "Up")
    away = session.grab()
    session.save(away, "driven-away")
    where = good_tank(away)
    check(xgame.distance(where, xgame.CENTRE) > 80, f"the good tank is at {where} after Up")
    respawned = run_command("kill")
    session.save(respawned, "respawned")
    here = good_tank(respawned)
    check(xgame.distance(here, xgame.CENTRE) < 3,
          f"kill left the good tank at {here[0]:.0f}, {here[1]:.0f}, not at the centre")
    log(f"kill brought the good tank back from {where[0]:.0f}, {where[1]:.0f}")

    # The tile is red before the command only when an enemy tank has driven close to it.
    red = xgame.near(palette.red_tile, 8)
    tile = xgame.tile_box(*NEW_TANK_CELL)
    cell_centre = (32 * NEW_TANK_CELL[0], 32 * NEW_TANK_CELL[1])
    if all(xgame.distance(at, cell_centre) > 80 for at in xgame.enemy_tanks(respawned, palette)):
        check(not respawned.points(red, tile), "the tile at (640, 384) is red before any tank")
    else:
        log("an enemy tank is near (640, 384); its tile is not looked at before the command")

    session.type("tank big 20 12")
    typed = frame_where("the typed line in green at y = 180", line_typed)
    session.save(typed, "typed")
    check(not typed.points(GREEN_TEXT, (0, 0, 640, 178)), "green text above the input line")
    check(typed.text(LINES_BOX), "the entered lines are not shown above it")

    session.key("Tab")
    closed = frame_where("Tab to close the console", lambda f: not f.points(GREEN_TEXT, INPUT_BOX))
    session.save(closed, "console-closed")
    check(not closed.text(LINES_BOX), "console lines show while it is closed")
    session.key("Tab")
    reopened = frame_where("Tab to open the console again", line_typed)
    check(reopened.text(LINES_BOX), "the console lines did not come back")

    added = entered("tank big 20 12")
    session.save(added, "tank-added")
    seen = len(added.points(red, tile))
    check(seen >= 20, f"no red threat tile at (640, 384) after tank big 20 12 ({seen} red pixels)")
    check(added.text((0, 162, 640, 180)), "no echo of the command at y = 162")

    pack = xgame.near(palette.health_pack, 6)
    pack_box = xgame.box_around(NEW_PACK, 12)
    check(not added.points(pack, pack_box), "health pack colours at (384, 96) before the command")
    shown = run_command("health 12 3")
    session.save(shown, "health-added")
    found = shown.points(pack, pack_box)
    check(len(found) >= 150, f"no health pack at (384, 96) after health 12 3 ({len(found)} pixels)")
    at = xgame.centroid(found)
    check(xgame.distance(at, NEW_PACK) < 3, f"the health pack is centred on {at}, not (384, 96)")

    session.key("Escape")
    check(session.wait_exit() == 0, "Escape did not end the game with exit code 0")


if __name__ == "__main__":
    xgame.run("console", body)
