"""Velmora from Python: the game's own code, headless, one match per process.

    import velmora
    env = velmora.Env()                      # the classic scenario, 5 minutes at 1/70 s
    obs, info = env.reset(seed=1)            # the arena's match of seed 1
    obs, reward, terminated, truncated, info = env.step([1, 0, 0, 1])   # up, left, right, fire

The action is a person's keys for one frame, under exactly the rules a person plays by: Up,
Left and Right held through the frame's step, and fire a Space press and release before it. The
observation and the reward are described in velmora.env and in the README.
"""

from ._velmora import MAP_COLUMNS, MAP_ROWS, OBSERVED_PACKS, OBSERVED_SHELLS, OBSERVED_TANKS
from ._velmora import read_recording
from .env import Env, observation_space
from .spaces import Box, Dict, Discrete, MultiBinary
from .vector import VectorEnv

__all__ = ["Env", "VectorEnv", "read_recording", "observation_space", "Box", "Dict", "Discrete",
           "MultiBinary", "MAP_COLUMNS", "MAP_ROWS", "OBSERVED_TANKS", "OBSERVED_SHELLS",
           "OBSERVED_PACKS"]
