"""The Env's contract, checked by hand where gymnasium is not installed: what reset and step
return, seeding, the observation's bounds over random play, the reward, the errors, one live Env
per process, and the frame render gives."""

import math

import numpy as np
import pytest

import velmora
from conftest import play


def assert_observation(space, obs):
    assert obs.keys() == space.spaces.keys()
    for key, sub in space.spaces.items():
        value = obs[key]
        if isinstance(sub, velmora.Discrete):
            assert isinstance(value, int) and sub.contains(value), (key, value)
        else:
            assert value.shape == sub.shape and value.dtype == np.float32, key
            bad = ~((value >= sub.low) & (value <= sub.high))
            assert not bad.any(), (key, np.argwhere(bad)[:3], value[bad][:3])
    # Rows past the counts are zero; rows in use are not.
    for rows, count in (("tanks", "tank_count"), ("shells", "shell_count"),
                        ("packs", "pack_count")):
        assert not obs[rows][obs[count]:].any(), rows
        assert np.all(np.abs(obs[rows][:obs[count]]).sum(axis=1) > 0), rows


def test_random_play_keeps_to_the_declared_spaces(make_env):
    env = make_env(minutes=0.5)
    env.action_space.seed(7)
    obs, info = env.reset(seed=3)
    assert_observation(env.observation_space, obs)
    assert isinstance(info, dict) and info["seed"] == 3 and info["frames"] == 0
    seen_shells = 0
    for _ in range(1000):
        action = env.action_space.sample()
        assert env.action_space.contains(action)
        obs, reward, terminated, truncated, info = env.step(action)
        assert type(reward) is int and type(terminated) is bool and type(truncated) is bool
        assert not terminated and not truncated
        assert_observation(env.observation_space, obs)
        seen_shells = max(seen_shells, obs["shell_count"])
        # Unit headings, a good tank never below 0 health between frames.
        assert abs(math.hypot(obs["good"][2], obs["good"][3]) - 1) < 1e-4
    assert info["frames"] == 1000 and seen_shells > 0


def test_the_same_seed_plays_the_same_match_and_others_differ(make_env):
    # The seed decides where the console's tanks and packs appear, the first at 10 s.
    env = make_env(minutes=0.25)

    def trajectory(seed):
        rng = np.random.default_rng(0)
        obs, _ = env.reset(seed=seed)
        sums = []
        for _ in range(800):
            obs, *_ = env.step(rng.integers(0, 2, 4))
            sums.append(env.checksum())
        return sums, obs

    first, obs = trajectory(5)
    again, obs_again = trajectory(5)
    other, _ = trajectory(6)
    assert first == again
    for key in obs:
        assert np.array_equal(obs[key], obs_again[key])
    assert first[:700] == other[:700] and first[700:] != other[700:]


def test_reset_without_a_seed_plays_the_next_seed(make_env):
    env = make_env(minutes=0.05)
    assert env.reset()[1]["seed"] == 1
    assert env.reset(seed=41)[1]["seed"] == 41
    assert env.reset()[1]["seed"] == 42


def test_the_rewards_add_up_to_kills_minus_deaths(make_env):
    env = make_env(minutes=0.5)
    rewards = []

    def fire_and_turn(obs):
        return [0, 1, 0, obs["good"][6] > 0.1]

    obs, info = env.reset(seed=2)
    while True:
        obs, reward, terminated, truncated, info = env.step(fire_and_turn(obs))
        rewards.append(reward)
        if truncated:
            break
    assert len(rewards) == env.frames == info["frames"]
    assert info["kills"] > 0
    assert sum(rewards) == info["kills"] - info["deaths"]
    assert info["seconds"] == pytest.approx(30.0)


@pytest.mark.parametrize("action,message", [
    ([1, 0, 0], "got 3 values"),
    ([0, 0, 0, 2], "value 3 is 2"),
    ([0.5, 0, 0, 0], "value 0 is 0.5"),
    (None, "got None"),
    ("1001", "got str"),
    (5, "got int"),
    (np.zeros((4, 2)), "value 0 is array"),
])
def test_a_wrong_action_is_refused(make_env, action, message):
    env = make_env(minutes=0.05)
    env.reset(seed=1)
    with pytest.raises(ValueError, match=message):
        env.step(action)
    # The frame was not played and the Env goes on.
    assert env.frame == 0
    env.step(np.array([True, False, False, True]))
    assert env.frame == 1


def test_actions_of_every_form_are_the_same_keys(make_env):
    env = make_env(minutes=0.05)
    forms = [[1, 0, 1, 1], (True, False, True, True), np.array([1, 0, 1, 1], np.int8),
             np.array([1.0, 0.0, 1.0, 1.0]), np.array([True, False, True, True])]
    sums = []
    for action in forms:
        env.reset(seed=1)
        for _ in range(50):
            env.step(action)
        sums.append(env.checksum())
    assert len(set(sums)) == 1


def test_a_second_live_env_is_refused(make_env):
    env = make_env(minutes=0.05)
    with pytest.raises(RuntimeError, match="already has a live Env"):
        velmora.Env()
    env.close()
    with velmora.Env(minutes=0.05) as other:
        assert other.reset(seed=1)[1]["seed"] == 1
    with pytest.raises(RuntimeError, match="closed"):
        other.step([0, 0, 0, 0])


def test_step_outside_a_match_is_an_error(make_env):
    env = make_env(minutes=1 / 60)  # 70 frames
    with pytest.raises(RuntimeError, match="reset"):
        env.step([0, 0, 0, 0])
    env.reset(seed=1)
    for _ in range(69):
        assert not env.step([0, 0, 0, 0])[3]
    assert env.step([0, 0, 0, 0])[3]
    with pytest.raises(RuntimeError, match="over"):
        env.step([0, 0, 0, 0])


@pytest.mark.parametrize("kwargs,message", [
    ({"scenario": "no-such-scenario"}, "no-such-scenario"),
    ({"params": {"fuzzy.no_such_param": 1}}, "no_such_param"),
    ({"dt": 0}, "dt"),
    ({"minutes": -1}, "minutes"),
    ({"assets": "/nonexistent"}, "images are not in /nonexistent"),
])
def test_a_bad_configuration_is_refused(kwargs, message):
    with pytest.raises((ValueError, RuntimeError), match=message):
        velmora.Env(**kwargs)
    # Nothing was left live.
    velmora.Env(minutes=0.05).close()


def test_scenarios_by_name_and_by_file(make_env, tmp_path):
    env = make_env(scenario="classic")
    assert (env.scenario, env.minutes) == ("classic", 5)
    env.close()
    duel = tmp_path / "duel.vsc"
    duel.write_text("name duel\nminutes 0.1\nhealth 50\npopulation empty\nat 1 tank big 3 4\n")
    env = make_env(scenario=str(duel))
    assert (env.scenario, env.frames) == ("duel", 420)
    obs, _ = env.reset(seed=1)
    assert obs["tank_count"] == 0 and obs["good"][4] == 50
    for _ in range(71):
        obs, *_ = env.step([0, 0, 0, 0])
    assert obs["tank_count"] == 1 and obs["tanks"][0, 2] == 8


def test_render_gives_the_games_frame(make_env):
    env = make_env(minutes=0.05, render_mode="rgb_array")
    env.reset(seed=1)
    frame = env.render()
    assert frame.shape == (600, 800, 3) and frame.dtype == np.uint8
    # The threat map's coloured cells and the dark field both show.
    colours = {tuple(c) for c in frame.reshape(-1, 3)[::97]}
    assert len(colours) > 5
    # Rendering changes nothing in the match.
    before = env.checksum()
    env.render()
    assert env.checksum() == before
