"""Presses random keys for one match of the classic scenario and prints its counts."""
import velmora

env = velmora.Env(minutes=1)
obs, info = env.reset(seed=1)
done = False
while not done:
    obs, reward, terminated, truncated, info = env.step(env.action_space.sample())
    done = terminated or truncated
print({k: info[k] for k in ("kills", "deaths", "health_packs", "shells", "distance")})
env.close()
