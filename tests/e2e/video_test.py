#!/usr/bin/python3
"""A recording rendered headless into a video and into PNGs.

    video_test.py <recording of 30 s> <folder of the game binary> [<folder for screenshots>]

`velmora --replay F --video OUT --from 0:27` makes an H.264 video that ffprobe reads as 800 x 600
at 70 frames a second, 70 frames per second of the span; `--frames DIR` writes the same span as
PNGs; a frame decoded from the video matches the PNG of the same frame within the encoder's error
and is further from its neighbours' PNGs (so the video is neither a frame early nor late). The
encode is lossy (H.264, 4:2:0, CRF 18, what --video writes), hence the tolerance. A free game,
whose steps are not 1/70 s, gives 70 frames a second all the same, each its step at that time.

Nothing is left under the video's name (a previous video there stays as it was), nor a scratch
file beside it, when: the span or a path is refused (exit 2); ffmpeg is missing, fails at once or
fails at the end (exit 1); the recording no longer replays the same (exit 1); SIGINT, SIGTERM or
SIGHUP stops the rendering (128 + the signal, ffmpeg gone with it). The rendering opens no window
on the X server, which the test starts only to see that.
"""

import glob
import os
import signal
import subprocess
import time

import xgame
from xgame import check, figure, log

# Mean absolute difference per channel (0 to 255) allowed between a decoded frame and its PNG.
ENCODER_ERROR = 2.0
SPAN_FRAMES = 210  # 0:27 to the end at 30 s
COMPARED = 105  # the frame (from 1) decoded and compared


def velmora(session, args, env=None, timeout=120):
    return subprocess.run([os.path.join(session.bindir, "velmora"), *args], capture_output=True,
                          text=True, timeout=timeout, cwd=session.bindir,
                          env=env if env is not None else headless_env())


def headless_env(**changes):
    env = dict(os.environ, **changes)
    env.pop("SDL_VIDEODRIVER", None)
    return env


def leftovers(folder, keep=()):
    return sorted(n for n in os.listdir(folder) if n not in keep)


def rgb24(path, select=None):
    """The pixels of an image, or of frame `select` (from 0) of a video, as rgb24 bytes."""
    args = ["ffmpeg", "-v", "error", "-nostdin", "-i", path]
    if select is not None:
        args += ["-vf", f"select=eq(n\\,{select})", "-frames:v", "1"]
    args += ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    return subprocess.run(args, check=True, capture_output=True, timeout=60).stdout


def mean_difference(a, b):
    check(len(a) == len(b), f"images of {len(a)} and {len(b)} bytes")
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def moved_differences(decoded, own, other):
    """The mean absolute difference of decoded from own and from other, over the pixels where own
    and other differ by more than the encoder's error would make."""
    to_own = to_other = count = 0
    for i in range(0, len(own), 3):
        moved = sum(abs(own[i + c] - other[i + c]) for c in range(3))
        if moved > 48:
            to_own += sum(abs(decoded[i + c] - own[i + c]) for c in range(3))
            to_other += sum(abs(decoded[i + c] - other[i + c]) for c in range(3))
            count += 3
    check(count > 0, "the neighbouring frames are the same picture")
    return to_own / count, to_other / count


def check_clip(session, recording):
    clip = os.path.join(session.tmp, "clips", "a clip; $(touch x) -y.mp4")
    os.makedirs(os.path.dirname(clip))
    made = velmora(session, ["--replay", recording, "--video", clip, "--from", "0:27"])
    check(made.returncode == 0, f"--video exited {made.returncode}: {made.stderr}")
    check(f"{SPAN_FRAMES} frames" in made.stdout, made.stdout)
    check(leftovers(os.path.dirname(clip)) == [os.path.basename(clip)],
          f"beside the clip: {leftovers(os.path.dirname(clip))}")
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames,duration",
         "-of", "compact", clip], capture_output=True, text=True, check=True).stdout.strip()
    figure(probe)
    fields = dict(f.split("=", 1) for f in probe.split("|")[1:])
    check((fields["width"], fields["height"]) == ("800", "600"), f"size: {probe}")
    check(fields["r_frame_rate"] == "70/1", f"rate: {probe}")
    check(fields["nb_read_frames"] == str(SPAN_FRAMES), f"frames: {probe}")
    return clip


def check_frames(session, recording, clip):
    folder = os.path.join(session.tmp, "frames")
    # PNGs need no ffmpeg: none is on this PATH.
    made = velmora(session, ["--replay", recording, "--frames", folder, "--from", "27"],
                   env=headless_env(PATH=os.path.join(session.tmp, "nothing")))
    check(made.returncode == 0, f"--frames exited {made.returncode}: {made.stderr}")
    names = sorted(os.listdir(folder))
    expected = [f"frame-{n:06d}.png" for n in range(1, SPAN_FRAMES + 1)]
    check(names == expected, f"the PNGs are {names[:3]} ... {names[-3:]} ({len(names)})")

    decoded = rgb24(clip, COMPARED - 1)
    png = os.path.join(session.tmp, "decoded.png")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-vf",
                    f"select=eq(n\\,{COMPARED - 1})", "-frames:v", "1", png], check=True)
    session.keep(png, f"decoded-frame-{COMPARED}")
    session.keep(os.path.join(folder, expected[COMPARED - 1]), f"png-frame-{COMPARED}")
    pngs = {n: rgb24(os.path.join(folder, expected[n - 1]))
            for n in (COMPARED - 1, COMPARED, COMPARED + 1)}
    error = mean_difference(decoded, pngs[COMPARED])
    figure(f"decoded frame {COMPARED} against its PNG: mean absolute difference {error:.3f} "
           "per channel (of 255)")
    check(error <= ENCODER_ERROR, f"the decoded frame differs from its PNG by {error:.3f}")
    # Where a neighbour's picture differs from this frame's (what moved), the decoded frame must
    # look like this frame and not like the neighbour.
    for n in (COMPARED - 1, COMPARED + 1):
        own, other = moved_differences(decoded, pngs[COMPARED], pngs[n])
        figure(f"where frames {COMPARED} and {n} differ: decoded against {COMPARED} {own:.1f}, "
               f"against {n} {other:.1f}")
        check(own < other / 2, f"the decoded frame {COMPARED} looks like frame {n} where they "
              f"differ ({own:.1f} against {other:.1f})")


def check_free_game(session):
    """A free game's steps are as long as its frames took: here 60 steps of 1/40 s, so the 105
    frames of its 1.5 s show step ceil(4n/7) each, some steps twice."""
    steps = 60
    hand = os.path.join(session.tmp, "hand.vrec")
    with open(hand, "w", encoding="ascii") as f:
        f.write("velmora-recording 1 program=test kind=free seed=5 dt=variable mode=fuzzy "
                "minutes=0 spawn-every=0\n")
        f.writelines(f"frame {i} dt=0.025\n" for i in range(steps))
        f.write(f"end {steps} ended 0000000000000000 kills=0 deaths=0\n")
    # The game writes the checksums of what it plays.
    recording = os.path.join(session.tmp, "free.vrec")
    made = velmora(session, ["--replay", hand, "--rerecord", recording])
    check(made.returncode == 0, f"--rerecord exited {made.returncode}: {made.stderr}")
    folder = os.path.join(session.tmp, "free-frames")
    made = velmora(session, ["--replay", recording, "--frames", folder])
    check(made.returncode == 0, f"--frames of a free game exited {made.returncode}: {made.stderr}")
    names = sorted(os.listdir(folder))
    check(len(names) == 105, f"a free game of 1.5 s gave {len(names)} PNGs")
    pictures = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            pictures.append(f.read())
    # Rendered again at another pace (encoding as well), every picture is the same: nothing drawn
    # depends on the wall clock (the HUD's frame rate once did).
    again = os.path.join(session.tmp, "free-frames-again")
    made = velmora(session, ["--replay", recording, "--frames", again, "--video",
                             os.path.join(session.tmp, "free.mp4")])
    check(made.returncode == 0, f"--frames --video exited {made.returncode}: {made.stderr}")
    for name, picture in zip(names, pictures):
        with open(os.path.join(again, name), "rb") as f:
            check(f.read() == picture, f"{name} differs when rendered again")
    shown = [-(-4 * n // 7) for n in range(1, 106)]
    for n in range(1, 105):
        same = pictures[n - 1] == pictures[n]
        check(same == (shown[n - 1] == shown[n]),
              f"PNGs {n} and {n + 1} are {'the same' if same else 'different'}; they show steps "
              f"{shown[n - 1]} and {shown[n]}")


def check_refusals(session, recording):
    folder = os.path.join(session.tmp, "refused")
    os.makedirs(folder)
    clip = os.path.join(folder, "c.mp4")
    cases = [
        (["--video", clip, "--from", "40"], 2, "is not before the recording's end"),
        (["--video", clip, "--to", "31"], 2, "is past the recording's end"),
        (["--video", clip, "--from", "5", "--to", "3"], 2, "is not after --from"),
        (["--video", clip, "--from", "10", "--to", "10.005"], 2, "holds no frame"),
        (["--video", clip, "--to", "1:75"], 2, "minutes:seconds"),
        (["--video", clip, "--from", "1e999"], 2, "must be seconds"),
        (["--from", "3"], 2, "go with --video or --frames"),
        (["--video", os.path.join(folder, "missing", "c.mp4")], 2, "cannot write the video"),
        (["--video", folder], 2, "not a regular file"),
        (["--frames", clip + "-file"], 2, "not a folder"),
    ]
    with open(clip + "-file", "w") as f:
        f.write("x")
    for args, code, says in cases:
        done = velmora(session, ["--replay", recording, *args])
        check(done.returncode == code and says in done.stderr,
              f"{' '.join(args)}: exit {done.returncode} ({code} expected): {done.stderr}")
        check(leftovers(folder) == ["c.mp4-file"], f"{' '.join(args)} left {leftovers(folder)}")


def check_encoder_failures(session, recording):
    fakes = os.path.join(session.tmp, "fakes")
    cases = {
        # No ffmpeg on PATH at all.
        "missing": (None, "cannot start ffmpeg"),
        # One that ends before it takes a frame.
        "refuses": ("exit 1", "ffmpeg stopped taking frames (it ended with exit status 1)"),
        # One that takes every frame, then fails.
        "fails": ("/bin/cat > /dev/null; exit 3", "ffmpeg failed (exit status 3)"),
    }
    for name, (script, says) in cases.items():
        bin_dir = os.path.join(fakes, name)
        os.makedirs(bin_dir)
        if script:
            fake = os.path.join(bin_dir, "ffmpeg")
            with open(fake, "w") as f:
                f.write(f"#!/bin/sh\n{script}\n")
            os.chmod(fake, 0o755)
        # A video of the name made before stays as it was.
        folder = os.path.join(session.tmp, f"out-{name}")
        os.makedirs(folder)
        before = os.path.join(folder, "c.mp4")
        with open(before, "w") as f:
            f.write("the previous video")
        done = velmora(session, ["--replay", recording, "--video", before, "--from", "28"],
                       env=headless_env(PATH=bin_dir))
        check(done.returncode == 1 and says in done.stderr,
              f"ffmpeg {name}: exit {done.returncode} (1 expected): {done.stderr}")
        check(leftovers(folder) == ["c.mp4"], f"ffmpeg {name} left {leftovers(folder)}")
        with open(before) as f:
            check(f.read() == "the previous video", f"ffmpeg {name} changed the previous video")


def check_divergence(session, recording):
    # One checksum inside the span changed: the replay leaves the recording there.
    with open(recording, encoding="ascii") as f:
        lines = f.read().splitlines(keepends=True)
    at = next(i for i, line in enumerate(lines) if line.startswith("sum 1960 "))
    lines[at] = "sum 1960 0000000000000000\n"
    folder = os.path.join(session.tmp, "diverged")
    os.makedirs(folder)
    broken = os.path.join(session.tmp, "broken.vrec")
    with open(broken, "w", encoding="ascii") as f:
        f.writelines(lines)
    done = velmora(session, ["--replay", broken, "--video", os.path.join(folder, "c.mp4"),
                             "--from", "27"])
    check(done.returncode == 1 and "no longer replays the same" in done.stderr,
          f"a diverging replay exited {done.returncode}: {done.stderr}")
    check(not leftovers(folder), f"a diverging replay left {leftovers(folder)}")


def encoders_of(scratch):
    """The processes whose command line names the scratch video (ffmpeg, while it runs)."""
    found = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(cmdline, "rb") as f:
                if scratch.encode() in f.read():
                    found.append(cmdline)
        except OSError:
            pass
    return found


def check_stops(session, recording):
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        folder = os.path.join(session.tmp, f"stop-{sig.name}")
        os.makedirs(folder)
        session.start_game(env=dict(session.env()),
                           args=["--replay", recording, "--video", os.path.join(folder, "c.mp4")])

        def encoding():
            names = [n for n in os.listdir(folder) if ".part-" in n]
            return names and os.path.getsize(os.path.join(folder, names[0])) > 0 and names[0]

        scratch = os.path.join(folder, xgame.wait_until("ffmpeg writing the video", encoding, 60))
        check(session.game.poll() is None, "the rendering ended before it was stopped")
        check(session.find_window() is None, "the rendering shows a window")
        sent = time.monotonic()
        session.game.send_signal(sig)
        code = session.wait_exit(timeout=20)
        log(f"{sig.name}: exit {code} after {time.monotonic() - sent:.3f} s")
        figure(f"{sig.name} mid-encode: exit {code}, {time.monotonic() - sent:.3f} s to stop")
        check(code == 128 + sig, f"stopped by {sig.name}, the rendering exited {code}")
        check("stopped after" in session.stderr_text(), session.stderr_text())
        check(not leftovers(folder), f"stopped by {sig.name}, it left {leftovers(folder)}")
        check(not encoders_of(scratch), f"ffmpeg still runs after {sig.name}")


def body(session, recording):
    session.start_x()
    clip = check_clip(session, recording)
    check_frames(session, recording, clip)
    check_free_game(session)
    check_refusals(session, recording)
    check_encoder_failures(session, recording)
    check_divergence(session, recording)
    check_stops(session, recording)


if __name__ == "__main__":
    import sys

    if len(sys.argv) < 3:
        sys.exit(__doc__)
    recording = os.path.abspath(sys.argv[1])
    xgame.run("video", lambda session: body(session, recording), sys.argv[2:])
