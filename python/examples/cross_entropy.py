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
    g = obs["good"]  # x, y, heading x, heading y, health, speed, gun
    f = np.zeros(8)
    f[0] = 1.0
    n = obs["tank_count"]
    if n:
        d = obs["tanks"][:n, :2] - g[:2]
        i = int(np.argmin((d * d).sum(axis=1)))
        r = math.hypot(d[i, 0], d[i, 1]) + 1e-6
        f[1] = (g[2] * d[i, 1] - g[3] * d[i, 0]) / r  # sine of the bearing to the nearest enemy
        f[2] = (g[2] * d[i, 0] + g[3] * d[i, 1]) / r  # its cosine
        f[3] = min(r / 400.0, 2.0)
    cx, cy = 400.0 - g[0], 300.0 - g[1]
    rc = math.hypot(cx, cy) + 1e-6
    f[4] = (g[2] * cy - g[3] * cx) / rc  # sine of the bearing to the field's centre
    f[5] = min(rc / 400.0, 2.0)
    col, row = int(g[0] // 32), int(g[1] // 32)
    f[6] = obs["threat"][col, row] if 0 <= col < 25 and 0 <= row < 19 else 0.0
    f[7] = min(g[6], 1.0)  # the gun's rest, up to a second
    return f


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


def learn(generations=12, population=24, elite=6, minutes=0.25, seed=0):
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
