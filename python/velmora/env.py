"""velmora.Env: one match of the game, stepped a frame at a time with a person's keys.

Observation, a dict of numpy arrays (positions in pixels on the 800 x 600 field, x to the right
and y down, as the game keeps them; headings as unit vectors (to single
precision's rounding); entities in the game's list order,
rows past the count zero):

    threat       float32 (25, 19)  the threat map, [column, row] of its 32-pixel cells, >= 0
    good         float32 (7,)      the good tank: x, y, heading x, heading y, health, speed
                                   (px/s it drives at while Up is held), gun (seconds since its
                                   last shot)
    tanks        float32 (64, 5)   enemy tanks: x, y, size, heading x, heading y
    tank_count   int               rows of tanks in use
    shells       float32 (256, 5)  shells: x, y, heading x, heading y, side (+1 the good tank's,
                                   -1 an enemy's)
    shell_count  int
    packs        float32 (32, 2)   health packs: x, y
    pack_count   int

Reward: the good tank's kills minus its deaths in the frame. info: the match's counts so far
under the names of the arena's CSV columns (kills, deaths, health_packs, shells, distance, ...),
with seed, frames and seconds. truncated is True on the match's last frame (its clock ran out);
the game has no other end, since the good tank respawns, so terminated stays False.
"""

import math
import os

import numpy as np

from . import _velmora, _where
from .spaces import Box, Dict, Discrete, MultiBinary

INF = math.inf
# Headings are unit vectors to single precision's rounding, which turning for a whole match moves
# by less than 1e-6.
HEADING = 1.001


def observation_space():
    """The observation's space: shapes, dtypes and bounds."""
    n_tanks, n_shells, n_packs = (_velmora.OBSERVED_TANKS, _velmora.OBSERVED_SHELLS,
                                  _velmora.OBSERVED_PACKS)
    h = HEADING
    good_low = [-INF, -INF, -h, -h, 0, 0, 0]
    good_high = [INF, INF, h, h, INF, INF, INF]
    tank_low = np.tile(np.array([-INF, -INF, 0, -h, -h], np.float32), (n_tanks, 1))
    tank_high = np.tile(np.array([INF, INF, INF, h, h], np.float32), (n_tanks, 1))
    shell_low = np.tile(np.array([-INF, -INF, -h, -h, -1], np.float32), (n_shells, 1))
    shell_high = np.tile(np.array([INF, INF, h, h, 1], np.float32), (n_shells, 1))
    return Dict({
        "threat": Box(0, INF, (_velmora.MAP_COLUMNS, _velmora.MAP_ROWS)),
        "good": Box(np.array(good_low, np.float32), np.array(good_high, np.float32), (7,)),
        "tanks": Box(tank_low, tank_high, (n_tanks, 5)),
        "tank_count": Discrete(n_tanks + 1),
        "shells": Box(shell_low, shell_high, (n_shells, 5)),
        "shell_count": Discrete(n_shells + 1),
        "packs": Box(-INF, INF, (n_packs, 2)),
        "pack_count": Discrete(n_packs + 1),
    })


def images_folder(assets=None):
    return assets or os.environ.get("VELMORA_ASSETS") or _where.IMAGES


class Env(_velmora.EnvCore):
    """One headless match: reset(seed) plays the arena's match of that seed.

    scenario: None for the classic scenario, or a scenario's file or shipped name ("duel").
    dt: the fixed step in seconds. minutes: the match's length (the scenario's when None; the
    classic one plays 5). spawn_every: the classic scenario's seconds between two rounds of a
    tank and a pack. params: the controllers' parameters by name, as the arena's --set takes
    them. A process holds one live Env at a time: close() it (or use it in a with block) before
    making another, or use velmora.VectorEnv for several.
    """

    metadata = {"render_modes": ["rgb_array"], "render_fps": 70}

    def __init__(self, scenario=None, dt=1 / 70, minutes=None, params=None, spawn_every=10.0,
                 assets=None, render_mode=None):
        if render_mode not in (None, "rgb_array"):
            raise ValueError("render_mode must be None or 'rgb_array'")
        super().__init__(scenario, float(dt), minutes, float(spawn_every), dict(params or {}),
                         images_folder(assets))
        self.render_mode = render_mode
        self.action_space = MultiBinary(4)
        self.observation_space = observation_space()
        self.reward_range = (-INF, INF)

    @property
    def unwrapped(self):
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return f"velmora.Env(scenario={self.scenario!r}, dt={self.dt}, minutes={self.minutes})"
