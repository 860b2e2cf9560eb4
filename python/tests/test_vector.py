"""velmora.VectorEnv: eight Envs in eight processes play what eight Envs in turn in one process
play, and velmora.gym registers only where gymnasium can be imported."""

import importlib.util

import numpy as np
import pytest

import velmora
from conftest import play

N = 8
MINUTES = 0.1


def keys(obs):
    """A policy of the observation alone, so that each env's matches are its own."""
    return np.array([1, obs["tank_count"] % 2, 0, obs["good"][6] > 0.4], np.int8)


def test_eight_processes_play_the_matches_of_one_process(make_env):
    with velmora.VectorEnv(N, minutes=MINUTES) as envs:
        obs, infos = envs.reset(seed=10)
        assert [i["seed"] for i in infos] == list(range(10, 10 + N))
        assert obs["threat"].shape == (N, 25, 19) and obs["tank_count"].shape == (N,)
        total = np.zeros(N)
        while True:
            actions = np.stack([keys({k: v[i] for k, v in obs.items()}) for i in range(N)])
            obs, rewards, terminated, truncated, infos = envs.step(actions)
            total += rewards
            if truncated.all():
                break
        assert not terminated.any()
        _, again = envs.reset()
        assert [i["seed"] for i in again] == list(range(10 + N, 10 + 2 * N))

    env = make_env(minutes=MINUTES)
    for i, info in enumerate(infos):
        alone = play(env, keys, 10 + i)
        assert alone == pytest.approx(info, nan_ok=True)
        assert total[i] == alone["kills"] - alone["deaths"]


def test_a_worker_that_cannot_start_is_reported():
    with pytest.raises(RuntimeError, match="minutes"):
        velmora.VectorEnv(2, minutes=-1)


def test_gym_registers_only_with_gymnasium():
    if importlib.util.find_spec("gymnasium") is None:
        with pytest.raises(ImportError):
            import velmora.gym  # noqa: F401
        return
    import gymnasium

    import velmora.gym  # noqa: F401
    env = gymnasium.make("Velmora-v0", minutes=0.05)
    obs, _ = env.reset(seed=1)
    assert env.observation_space.contains(obs)
    env.close()
