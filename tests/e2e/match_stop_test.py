#!/usr/bin/python3
"""A person's match stopped from outside keeps what was played; one that cannot be recorded is
refused before it starts.

    match_stop_test.py <folder of the game binary> [<folder for screenshots>]

A closed terminal (SIGHUP) ends `velmora --match` within a second with exit status 129 and the
recording saved, marked incomplete, replaying headless to the same row; SIGTERM gives 143. A
recording in a folder that cannot take it is refused with exit status 2 before the window opens,
and nothing is left behind.
"""

import os
import signal
import subprocess
import time

import xgame
from xgame import check, log


def stop_with(session, sig, name):
    recording = os.path.join(session.tmp, f"{name}.vrec")
    session.start_game(args=["--match", "4", "--minutes", "1", "--record", recording])
    session.wait_window()
    session.wait_frame()
    session.xdotool("keydown", "Up")
    time.sleep(0.2)  # a few frames of driving, whatever the machine: only the row depends on it
    sent = time.monotonic()
    session.game.send_signal(sig)
    code = session.wait_exit(timeout=10)
    took = time.monotonic() - sent
    session.xdotool("keyup", "Up")
    log(f"signal {sig}: exit {code} after {took:.2f} s")
    check(code == 128 + sig, f"the match stopped by signal {sig} exited {code}")
    check(took < 1.0, f"the match took {took:.2f} s to stop")
    with open(recording, encoding="ascii") as f:
        text = f.read()
    check(" incomplete " in text.splitlines()[-1], "the recording is not marked incomplete")
    played = session.stdout_text()
    row = played[:played.index("recorded to ")]
    headless = subprocess.run([os.path.join(session.bindir, "velmora"), "--replay", recording,
                               "--headless"], capture_output=True, text=True, timeout=60,
                              cwd=session.bindir, env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    check(headless.returncode == 0, f"the recording does not replay: {headless.stderr}")
    check(headless.stdout == row, f"the replay gives another row:\n{headless.stdout}")


def body(session):
    session.start_x()
    stop_with(session, signal.SIGHUP, "hup")
    stop_with(session, signal.SIGTERM, "term")

    # A folder that cannot take the recording: a file stands where the folder should be.
    blocker = os.path.join(session.tmp, "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    refused = subprocess.run([os.path.join(session.bindir, "velmora"), "--match", "4",
                              "--record", os.path.join(blocker, "m.vrec")],
                             capture_output=True, text=True, timeout=30, env=session.env())
    check(refused.returncode == 2, f"an unwritable recording exited {refused.returncode}")
    check("cannot write the recording" in refused.stderr, refused.stderr)
    leftovers = [n for n in os.listdir(session.tmp) if n.endswith(".vrec") and n not in
                 ("hup.vrec", "term.vrec")]
    check(not leftovers, f"files left behind: {leftovers}")


if __name__ == "__main__":
    xgame.run("match_stop", body)
