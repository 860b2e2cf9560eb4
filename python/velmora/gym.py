"""Velmora-v0 for gymnasium, where gymnasium is installed (it is not among Debian's packages).

    import velmora.gym, gymnasium
    env = gymnasium.make("Velmora-v0", minutes=1)

Importing this module without gymnasium raises ImportError; the rest of velmora works without it.
"""

import gymnasium
import numpy as np

from . import env as _env
from . import spaces as _spaces


def _convert(space):
    if isinstance(space, _spaces.Dict):
        return gymnasium.spaces.Dict({k: _convert(v) for k, v in space.spaces.items()})
    if isinstance(space, _spaces.Box):
        return gymnasium.spaces.Box(space.low, space.high, space.shape, space.dtype)
    if isinstance(space, _spaces.MultiBinary):
        return gymnasium.spaces.MultiBinary(space.n)
    if isinstance(space, _spaces.Discrete):
        return gymnasium.spaces.Discrete(space.n)
    raise TypeError(f"no gymnasium space for {space!r}")


class VelmoraEnv(gymnasium.Env):
    """velmora.Env as a gymnasium.Env, with gymnasium's spaces."""

    metadata = _env.Env.metadata

    def __init__(self, render_mode=None, **kwargs):
        self._env = _env.Env(render_mode=render_mode, **kwargs)
        self.render_mode = render_mode
        self.action_space = _convert(self._env.action_space)
        self.observation_space = _convert(self._env.observation_space)

    def reset(self, *, seed=None, options=None):
        super().reset(seed=seed)
        return self._env.reset(seed=seed, options=options)

    def step(self, action):
        return self._env.step(np.asarray(action))

    def render(self):
        return self._env.render()

    def close(self):
        self._env.close()


if "Velmora-v0" not in gymnasium.envs.registry:
    gymnasium.register(id="Velmora-v0", entry_point=VelmoraEnv)
