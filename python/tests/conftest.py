"""Shared set-up of the velmora module's tests: where the arena and the recordings are, and a
helper that plays a policy through an Env. ctest names them in the environment; run by hand from
the repository, the build folder's are taken."""

import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
ARENA = os.environ.get("VELMORA_ARENA", str(ROOT / "build" / "bin" / "velmora-arena"))
RECORDINGS = pathlib.Path(os.environ.get("VELMORA_RECORDINGS", ROOT / "tests" / "recordings"))


@pytest.fixture
def make_env():
    """Makes Envs and closes them after the test, whatever it asserted."""
    import velmora

    made = []

    def make(**kwargs):
        env = velmora.Env(**kwargs)
        made.append(env)
        return env

    yield make
    for env in made:
        env.close()


def play(env, policy, seed):
    """The whole match of seed under the policy; the last info."""
    obs, info = env.reset(seed=seed)
    while True:
        obs, _, terminated, truncated, info = env.step(policy(obs))
        if terminated or truncated:
            return info
