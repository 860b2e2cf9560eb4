#!/usr/bin/python3
"""The overlays, toggled by F1, F2 and F3 in the real window.

    overlay_test.py <folder of the game binary> [<folder for screenshots>]

Each overlay draws a dark panel with a grey edge, which nothing else in the game draws: F1 the
help at (238, 162), F2 the controller view at (412, 22), F3 the heat map's legend at (8, 206). A
second press hides each again. F2's panel is taller for the fuzzy machine (its four score bars,
inputs, memberships and rules) than for the crisp rule, so a Shift release to crisp control with
F2 on changes its height. The
keys change nothing else: the mode text stays that of the fuzzy machine until Shift. Escape ends
the game with exit code 0.
"""

import xgame
from xgame import check, log

EDGE = xgame.ranges((124, 132), (124, 132), (124, 132))
# One column of each panel's left edge, clear of its corners.
HELP_EDGE = (238, 170, 239, 500)
CONTROLLER_EDGE = (412, 30, 413, 95)
LEGEND_EDGE = (8, 214, 9, 440)
# The controller panel's bottom edge: at y = 102 for the crisp rule, far lower for the fuzzy
# machine, whose lines of inputs vary in number with what it sees.
CRISP_BOTTOM = (430, 102, 780, 103)
FUZZY_BOTTOMS = (200, 560)
CHOSEN_BAR = xgame.ranges((245, 255), (200, 216), (56, 72))
BARS_BOX = (705, 60, 755, 140)


def edge_shown(frame, box):
    left, top, right, bottom = box
    length = (right - left) * (bottom - top)
    return len(frame.points(EDGE, box)) >= 0.95 * length


def edge_gone(frame, box):
    left, top, right, bottom = box
    return len(frame.points(EDGE, box)) < 0.3 * (right - left) * (bottom - top)


def fuzzy_bottom(frame):
    """The panel's bottom edge among the heights the fuzzy machine's panel has, or None."""
    for y in range(*FUZZY_BOTTOMS):
        if edge_shown(frame, (430, y, 780, y + 1)):
            return y
    return None


def body(session):
    session.start_x()
    session.start_game()
    session.wait_window()
    first = session.wait_frame()
    for box in (HELP_EDGE, CONTROLLER_EDGE, LEGEND_EDGE):
        check(edge_gone(first, box), f"an overlay edge at {box} before any key")
    mode_before = first.text(xgame.MODE_TEXT_BOX)

    session.key("F1")
    helped = session.frame_where("the help panel after F1", lambda f: edge_shown(f, HELP_EDGE))
    session.save(helped, "help")
    text = len(helped.text((238, 162, 678, 512)))
    check(text > 2000, f"the help panel shows little text ({text} white pixels)")
    session.key("F1")
    session.frame_where("F1 again to hide the help", lambda f: edge_gone(f, HELP_EDGE))

    session.key("F2")
    viewed = session.frame_where("the controller panel after F2",
                         lambda f: edge_shown(f, CONTROLLER_EDGE) and fuzzy_bottom(f))
    session.save(viewed, "controller-fuzzy")
    check(len(viewed.points(CHOSEN_BAR, BARS_BOX)) > 50, "no highlighted score bar in the F2 panel")

    session.key("F3")
    legend = session.frame_where("the legend after F3", lambda f: edge_shown(f, LEGEND_EDGE))
    session.save(legend, "legend")
    mode_now = legend.text(xgame.MODE_TEXT_BOX)
    changed = xgame.differs(mode_now, mode_before)
    check(changed < 0.05, f"the mode text changed by {changed:.0%} with the overlays' keys")

    session.key("F1")
    every = session.frame_where("all three overlays", lambda f: edge_shown(f, HELP_EDGE)
                        and edge_shown(f, CONTROLLER_EDGE) and edge_shown(f, LEGEND_EDGE))
    session.save(every, "all")

    session.key("F1", "F3", "shift", "shift")
    crisp = session.frame_where("the crisp rule's shorter panel after two Shift releases",
                        lambda f: edge_gone(f, HELP_EDGE) and edge_gone(f, LEGEND_EDGE)
                        and f.points(EDGE, CRISP_BOTTOM) and not fuzzy_bottom(f))
    session.save(crisp, "controller-crisp")

    session.key("F2")
    session.frame_where("F2 again to hide the controller panel",
                        lambda f: edge_gone(f, CONTROLLER_EDGE))
    log("F1, F2 and F3 each showed their panel and hid it again")

    session.key("Escape")
    check(session.wait_exit() == 0, "Escape did not end the game with exit code 0")


if __name__ == "__main__":
    xgame.run("overlay", body)
