"""A linear policy over eight features of the observation, learnt by the cross-entropy method with
numpy alone. Run it to learn (about half a minute on one core); it saves its weights beside itself
in cross_entropy.npy. The same file is then a py: controller for the arena, which plays the weights:

    python3 cross_entropy.py
    velmora-arena --modes fuzzy,idle,py:cross_entropy.py --matches 20
"""
import math
import os

import numpy as np

WEIGHTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cross_entropy.npy")


def features(obs):
    x, y, hx, hy, health, speed, gun = obs["good"].tolist()
    near, dx, dy = 1e12, 0.0, 0.0
    for tx, ty, *_ in obs["tanks"][:obs["tank_count"]].tolist():
        if (tx - x) ** 2 + (ty - y) ** 2 < near:
            near, dx, dy = (tx - x) ** 2 + (ty - y) ** 2, tx - x, ty - y
    r = math.sqrt(near) + 1e-6 if dx or dy else 1e6
    cx, cy = 400.0 - x, 300.0 - y
    rc = math.hypot(cx, cy) + 1e-6
    col, row = int(x // 32), int(y // 32)
    threat = float(obs["threat"][col, row]) if 0 <= col < 25 and 0 <= row < 19 else 0.0
    return np.array([
        1.0,
        (hx * dy - hy * dx) / r,  # sine of the bearing to the nearest enemy tank
        (hx * dx + hy * dy) / r,  # its cosine
        min(r / 400.0, 2.0),
        (hx * cy - hy * cx) / rc,  # sine of the bearing to the field's centre
        min(rc / 400.0, 2.0),
        threat,
        min(gun, 1.0),  # the gun's rest, up to a second
    ])


def act(w, obs):
    return (w.reshape(4, 8) @ features(obs) > 0).astype(np.int8)  # up, left, right, fire


def score(env, w, seeds):
    total = 0
    for seed in seeds:
        obs, info = env.reset(seed=seed)
        done = False
        while not done:
            obs, reward, terminated, truncated, info = env.step(act(w, obs))
            total += reward
            done = terminated or truncated
    return total


def learn(generations=8, population=20, elite=5, minutes=0.5, seed=0):
    import velmora

    rng = np.random.default_rng(seed)
    mean, std = np.zeros(32), np.ones(32)
    with velmora.Env(minutes=minutes) as env:
        for g in range(generations):
            seeds = [1000 + 2 * g, 1001 + 2 * g]  # not the arena's seeds 1 to 20
            ws = mean + std * rng.standard_normal((population, 32))
            scores = np.array([score(env, w, seeds) for w in ws])
            best = ws[np.argsort(scores)[-elite:]]
            mean, std = best.mean(axis=0), best.std(axis=0) + 0.05
            print(f"generation {g + 1}: best {scores.max()}, mean {scores.mean():.2f}")
    np.save(WEIGHTS, mean)


if __name__ == "__main__":
    learn()
else:
    _w = np.load(WEIGHTS)

    def policy(obs):
        return act(_w, obs)
