#!/usr/bin/python3
"""The game installed the way a Linux program is: `cmake --install` into a fresh prefix, then the
installed game started from an unrelated folder in a real window (the heat map must show, so the
images were found in PREFIX/share/velmora), the installed arena run for a short match, --help and
--version of both, and the Debian package built by CPack checked for its files and dependencies.

    install_test.py <build folder> [<folder for screenshots>]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import xgame
from xgame import check, log

PROGRAMS = ("velmora", "velmora-arena")
IMAGES = xgame.image_files()
# What the package must hold besides the images, below /usr.
PACKAGED = ["bin/velmora", "bin/velmora-arena", "share/applications/velmora.desktop",
            "share/icons/hicolor/64x64/apps/velmora.png",
            "share/icons/hicolor/256x256/apps/velmora.png", "share/doc/velmora/README.md",
            "share/velmora/controllers/fuzzy.fll"]
# Libraries the programs load; dpkg-shlibdeps must have found each one's package.
RUNTIME = ("libsdl2-2.0-0", "libsdl2-image-2.0-0", "libsdl2-ttf-2.0-0", "libfontconfig1",
           "fonts-liberation")


def run(command, **kwargs):
    log("$ " + " ".join(command))
    return subprocess.run(command, capture_output=True, text=True, timeout=240, **kwargs)


def install(build, prefix):
    done = run(["cmake", "--install", build, "--prefix", prefix])
    check(done.returncode == 0, f"cmake --install failed: {done.stderr}")
    for name in PROGRAMS:
        check(os.access(os.path.join(prefix, "bin", name), os.X_OK), f"bin/{name} not installed")
    for name in IMAGES:
        check(os.path.isfile(os.path.join(prefix, "share", "velmora", name)),
              f"share/velmora/{name} not installed")
    for path in PACKAGED[2:]:
        check(os.path.isfile(os.path.join(prefix, path)), f"{path} not installed")


def check_help_and_version(prefix, elsewhere):
    versions = set()
    for name in PROGRAMS:
        program = os.path.join(prefix, "bin", name)
        done = run([program, "--version"], cwd=elsewhere)
        check(done.returncode == 0, f"{name} --version exited with {done.returncode}")
        line = done.stdout.strip()
        check(re.fullmatch(rf"{re.escape(name)} \S+", line), f"{name} --version printed {line!r}")
        versions.add(line.split()[1])
        done = run([program, "--help"], cwd=elsewhere)
        check(done.returncode == 0 and "--version" in done.stdout,
              f"{name} --help exited with {done.returncode}: {done.stdout}")
    check(len(versions) == 1, f"the programs report different versions: {versions}")
    done = run([os.path.join(prefix, "bin", "velmora"), "--help"], cwd=elsewhere)
    # The game's help names its keys and its console commands, not only its flags.
    for part in ("Shift", "Space", "Escape", "tank", "health", "kill"):
        check(part in done.stdout, f"velmora --help does not mention {part}:\n{done.stdout}")


def play_installed(session, prefix, elsewhere):
    palette = xgame.Palette(os.path.join(prefix, "share", "velmora"))
    session.start_x()
    session.start_game(cwd=elsewhere)
    session.wait_window()
    frame = session.wait_frame()
    # The start-up population puts four enemy tanks on the field, each under a red tile.
    red = xgame.near([palette.red_tile], 12)
    frame = xgame.wait_until(
        "red threat tiles", lambda: (lambda f: f if len(f.points(red)) >= 2000 else None)(
            session.grab()), 10)
    shot = session.save(frame, "installed")
    log(f"screenshot of the installed game: {shot}")
    check("Texture Failed" not in session.stderr_text(), session.stderr_text())
    session.key("Escape")
    code = session.wait_exit()
    check(code == 0, f"Escape ended the installed game with exit code {code}")


def arena_installed(prefix, elsewhere):
    done = run([os.path.join(prefix, "bin", "velmora-arena"), "--modes", "fuzzy,idle",
                "--matches", "2", "--minutes", "0.1", "--csv", "rows.csv"], cwd=elsewhere,
               env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
    check(done.returncode == 0, f"the installed arena failed ({done.returncode}): {done.stderr}")
    check("kills per minute" in done.stdout, f"the arena printed no table:\n{done.stdout}")
    check(os.path.isfile(os.path.join(elsewhere, "rows.csv")), "the arena wrote no rows.csv")


def package(build, scratch):
    done = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                "-B", scratch])
    check(done.returncode == 0, f"cpack failed: {done.stdout}{done.stderr}")
    debs = [f for f in os.listdir(scratch) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}")
    deb = os.path.join(scratch, debs[0])
    files = run(["dpkg-deb", "-c", deb]).stdout
    listed = {line.split()[-1].lstrip(".") for line in files.splitlines()}
    for path in PACKAGED + [f"share/velmora/{n}" for n in IMAGES]:
        check("/usr/" + path in listed, f"the package lacks /usr/{path}:\n{files}")
    check(not any(p.startswith("/usr/bin/") and "test" in p for p in listed),
          f"the package carries test programs:\n{files}")
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    for name in RUNTIME:
        check(re.search(rf"(^|, ){re.escape(name)}\b", depends),
              f"the package does not depend on {name}: {depends}")
    log(f"{debs[0]}: Depends: {depends.strip()}")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    artifacts = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "e2e-artifacts")
    scratch = tempfile.mkdtemp(prefix="velmora-install-")
    prefix = os.path.join(scratch, "prefix")
    elsewhere = os.path.join(scratch, "elsewhere")
    os.makedirs(elsewhere)
    try:
        try:
            install(build, prefix)
            check_help_and_version(prefix, elsewhere)
            arena_installed(prefix, elsewhere)
            package(build, os.path.join(scratch, "deb"))
        except xgame.Failure as failure:
            sys.exit(f"FAILED: {failure}")
        xgame.run("install", lambda session: play_installed(session, prefix, elsewhere),
                  [os.path.join(prefix, "bin"), artifacts])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
