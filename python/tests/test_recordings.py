"""A person's recorded keys, pressed by a policy through Env.step, play the recorded match: every
checksum of the recording and the row kept beside it."""

import re

import pytest

import velmora
from conftest import RECORDINGS

ROW_KEYS = {"kills": "kills", "deaths": "deaths", "health packs taken": "health_packs",
            "shells fired": "shells", "distance driven (px)": "distance",
            "time off the field (s)": "seconds_off_field"}


def recorded_actions(recording):
    """The keys held after each frame's messages, and whether Space was released in it."""
    held = {"up": 0, "left": 0, "right": 0}
    actions = {}
    for index, messages in recording["frames"]:
        fire = 0
        for kind, key in messages:
            if key in held and kind in ("down", "up"):
                held[key] = int(kind == "down")
            elif key == "space" and kind == "up":
                assert not fire, "two shots in one frame cannot be one action"
                fire = 1
            else:
                assert kind == "down" and key == "space", f"unexpected message {kind} {key}"
        actions[index] = [held["up"], held["left"], held["right"], fire]
    return actions


def read_row(path):
    """The row's measures as printed: {key: (value, decimals)}."""
    row = {}
    for line in path.read_text().splitlines()[1:]:
        label, value = re.match(r"\s+(.*?)\s{2,}(\S+)$", line).groups()
        if label in ROW_KEYS:
            row[ROW_KEYS[label]] = (float(value), len(value.partition(".")[2]))
    return row


@pytest.mark.parametrize("path", sorted(RECORDINGS.glob("*.vrec")), ids=lambda p: p.name)
def test_recorded_keys_replay_the_recording(make_env, path):
    recording = velmora.read_recording(str(path))
    assert recording["kind"] == "match" and not recording["scenario"]
    actions = recorded_actions(recording)
    sums = dict(recording["checksums"])
    env = make_env(dt=recording["dt"], minutes=recording["minutes"],
                   spawn_every=recording["spawn_every"])
    env.reset(seed=recording["seed"])
    keys = [0, 0, 0, 0]
    checked = 0
    truncated = False
    while not truncated:
        frame = env.frame
        keys = actions.get(frame, keys[:3] + [0])
        _, _, _, truncated, info = env.step(keys)
        if env.frame in sums:
            assert env.checksum() == sums[env.frame], f"checksum differs after frame {env.frame}"
            checked += 1
    assert checked == len(sums) > 20
    assert env.frame == recording["frame_count"]
    assert env.checksum() == recording["final_checksum"]
    counts = recording["counts"]
    assert (info["kills"], info["deaths"], info["health_packs"], info["shells"]) == (
        counts["kills"], counts["deaths"], counts["packs"], counts["shells"])
    # The row the game printed for the recording: the same measures, as rounded there.
    for key, (value, decimals) in read_row(path.with_suffix(".row")).items():
        assert round(info[key], decimals) == pytest.approx(value), key
