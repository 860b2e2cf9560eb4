#!/usr/bin/python3
"""The report in a real browser: runs the arena, makes the report, opens index.html in headless
Chromium, takes a screenshot, and checks from the page that every chart loaded; then breaks one
chart and checks that the page says so.

    report_test.py ARENA REPORT_PY WORK_DIR [ARENA_FLAGS...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def chromium(url, *args):
    profile = tempfile.mkdtemp(prefix="velmora-chromium-")
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    try:
        done = subprocess.run(command + list(args) + [url], capture_output=True, text=True,
                              timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        sys.exit("chromium failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    return done.stdout


def image_check(url):
    dom = chromium(url, "--dump-dom")
    found = re.search(r'<p id="image-check" data-loaded="(\d+)" data-total="(\d+)"[^>]*>([^<]*)',
                      dom)
    if not found:
        sys.exit("the page never checked its images:\n" + dom[:3000])
    return int(found.group(1)), int(found.group(2)), found.group(3)


def main():
    arena, report, work = sys.argv[1:4]
    flags = sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rows = os.path.join(work, "rows.json")
    subprocess.run([arena] + flags + ["--json", rows], check=True, stdout=subprocess.DEVNULL)
    out = os.path.join(work, "report")
    subprocess.run([sys.executable, report, rows, out], check=True, stdout=subprocess.DEVNULL)
    url = "file://" + os.path.abspath(os.path.join(out, "index.html"))

    charts = sorted(f for f in os.listdir(out) if f.endswith(".png"))
    loaded, total, text = image_check(url)
    print("%s: %s" % (url, text))
    if total != len(charts) or loaded != total:
        sys.exit("%d of %d images loaded, %d charts written (%s): %s"
                 % (loaded, total, len(charts), ", ".join(charts), text))
    shot = os.path.join(work, "report.png")
    chromium(url, "--window-size=1400,2400", "--screenshot=" + shot)
    if not os.path.getsize(shot):
        sys.exit("no screenshot")
    print("screenshot: " + shot)

    # A broken chart must show: the check above would pass on a page that never looks.
    with open(os.path.join(out, charts[0]), "wb") as f:
        f.write(b"not a png")
    loaded, total, text = image_check(url)
    if loaded != total - 1 or charts[0] not in text:
        sys.exit("a broken %s went unnoticed: %s" % (charts[0], text))
    print("broken chart reported: " + text)


if __name__ == "__main__":
    main()
