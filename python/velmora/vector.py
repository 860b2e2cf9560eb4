"""velmora.VectorEnv: several Envs, one per process (the game keeps one world per process).

    with velmora.VectorEnv(8, minutes=1) as envs:
        obs, infos = envs.reset(seed=1)          # env i plays the match of seed 1 + i
        obs, rewards, terminated, truncated, infos = envs.step(actions)   # actions: (8, 4)

Observations come stacked: a dict of arrays with a first axis of n (counts as int arrays). All the
matches have the same length, so they end on the same step; reset() starts the next ones (with
seed None: each env's last seed plus n, so that the seeds never repeat).
"""

import multiprocessing

import numpy as np


def _serve(conn, kwargs):
    from .env import Env

    env = None
    try:
        env = Env(**kwargs)
        conn.send(("ok", None))
        while True:
            command, argument = conn.recv()
            if command == "reset":
                conn.send(("ok", env.reset(seed=argument)))
            elif command == "step":
                conn.send(("ok", env.step(argument)))
            elif command == "close":
                break
    except Exception as error:  # handed to the caller, which raises it
        conn.send(("error", f"{type(error).__name__}: {error}"))
    finally:
        if env is not None:
            env.close()
        conn.close()


def _stack(observations):
    return {key: np.stack([np.asarray(o[key]) for o in observations])
            for key in observations[0]}


class VectorEnv:
    def __init__(self, n, context="spawn", **env_kwargs):
        if n < 1:
            raise ValueError("n must be at least 1")
        self.num_envs = n
        self._seeds = None
        ctx = multiprocessing.get_context(context)
        self._conns = []
        self._processes = []
        for _ in range(n):
            ours, theirs = ctx.Pipe()
            process = ctx.Process(target=_serve, args=(theirs, env_kwargs), daemon=True)
            process.start()
            theirs.close()
            self._conns.append(ours)
            self._processes.append(process)
        self._gather()
        from .env import observation_space
        from .spaces import MultiBinary
        self.single_observation_space = observation_space()
        self.single_action_space = MultiBinary(4)

    def _gather(self):
        answers = []
        for conn in self._conns:
            try:
                status, value = conn.recv()
            except EOFError:
                status, value = "error", "a worker process ended"
            if status != "ok":
                self.close()
                raise RuntimeError(f"velmora.VectorEnv: {value}")
            answers.append(value)
        return answers

    def reset(self, seed=None):
        if seed is not None:
            self._seeds = [seed + i for i in range(self.num_envs)]
        elif self._seeds is None:
            self._seeds = [1 + i for i in range(self.num_envs)]
        else:
            self._seeds = [s + self.num_envs for s in self._seeds]
        for conn, s in zip(self._conns, self._seeds):
            conn.send(("reset", s))
        answers = self._gather()
        return _stack([a[0] for a in answers]), [a[1] for a in answers]

    def step(self, actions):
        actions = np.asarray(actions)
        if actions.shape != (self.num_envs, 4):
            raise ValueError(f"actions must have the shape ({self.num_envs}, 4)")
        for conn, action in zip(self._conns, actions):
            conn.send(("step", action))
        answers = self._gather()
        return (_stack([a[0] for a in answers]), np.array([a[1] for a in answers]),
                np.array([a[2] for a in answers]), np.array([a[3] for a in answers]),
                [a[4] for a in answers])

    def close(self):
        for conn in self._conns:
            try:
                conn.send(("close", None))
            except (BrokenPipeError, OSError):
                pass
        for process in self._processes:
            process.join(timeout=10)
            if process.is_alive():
                process.kill()
        for conn in self._conns:
            conn.close()
        self._conns = []
        self._processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
