"""Harness for the end-to-end tests: runs the real game binary in a real X11 window on a private
Xvfb server, sends it real key events with xdotool and reads its pixels back with python-xlib.

Every test script builds one Session (its own X server, its own temporary folder), starts the game
from the folder that holds its images, and checks what the window shows. Failures raise Failure;
run() turns that into a message and exit code 1 so ctest reports it.
"""

import ctypes
import os
import re
import signal
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLIENT_SIZE = (800, 600)
BACKGROUND = (0, 0, 100)
CENTRE = (400, 300)
CAPTION = "Velmora"


class Failure(Exception):
    pass


def image_files():
    """The names of the game's ten images, read from its own table (world/image_files.h)."""
    with open(os.path.join(SOURCE_ROOT, "world", "image_files.h"), encoding="utf-8") as header:
        text = header.read()
    names = re.findall(r'^\s*"(\w+\.png)",$', text, re.M)
    declared = re.search(r"kImageFileCount = (\d+);", text)
    check(declared and len(names) == int(declared.group(1)),
          f"world/image_files.h: cannot read its image names (found {names})")
    return tuple(names)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, probe, timeout, interval=0.01):
    """Calls probe until it returns something true and returns that; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


_started = time.monotonic()


def log(message):
    """A time-stamped progress line, shown by ctest when a test fails."""
    print(f"[{time.monotonic() - _started:7.3f}] {message}", flush=True)


def figure(message):
    """A line of what a check measured, which scripts/reliability.sh prints under its verdict."""
    print(f"| {message}", flush=True)


class Frame:
    """One screenshot of the window's client area, as RGB triples."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def points(self, match, box=None):
        """Pixel positions inside box (left, top, right, bottom; right and bottom excluded) whose
        colour matches (see near and ranges)."""
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, self.width), min(bottom, self.height)
        if left >= right or top >= bottom:
            return []
        start, end = top * self.width * 3, bottom * self.width * 3
        rows = self.rgb[start:end]
        planes = (rows[0::3], rows[1::3], rows[2::3])
        found = []
        for m in re.finditer(b"\x01", match.mask(planes)):
            x, y = m.start() % self.width, top + m.start() // self.width
            if left <= x < right:
                found.append((x, y))
        return found

    def rendered(self):
        """Whether the game has drawn this frame: the HUD's health text, drawn in every frame,
        is there. Until the first frame is presented the window shows nothing of the game."""
        return len(self.points(WHITE_TEXT, HEALTH_TEXT_BOX)) >= 20

    def region(self, box):
        left, top, right, bottom = box
        return [self.at(x, y) for y in range(top, bottom) for x in range(left, right)]

    def text(self, box):
        """The white text pixels inside box: what a line of the HUD or the console reads as,
        whatever moves beneath it."""
        return set(self.points(WHITE_TEXT, box))

    def bounds(self, points):
        """The box round points as ImageMagick writes it, WxH+X+Y; empty for no points."""
        if not points:
            return ""
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        return f"{max(xs) - min(xs) + 1}x{max(ys) - min(ys) + 1}+{min(xs)}+{min(ys)}"

    def share(self, colour):
        """The share of the frame's pixels that are exactly this colour."""
        return len(self.points(near(colour, 0))) / (self.width * self.height)

    def save_png(self, path):
        """Writes the frame as a PNG with ImageMagick, which the harness already needs."""
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8",
                        "rgb:-", path], input=bytes(self.rgb), check=True)


class ColourMatch:
    """A set of colours given as per-channel ranges. A screenshot is searched at C speed: each
    channel plane is translated into a 0/1 byte per pixel, and the planes are combined as big
    integers."""

    def __init__(self, boxes, excluded=None):
        self.boxes = [[(max(lo, 0), min(hi, 255)) for lo, hi in box] for box in boxes]
        self.tables = [[bytes(int(lo <= v <= hi) for v in range(256)) for lo, hi in box]
                       for box in self.boxes]
        self.excluded = excluded

    def __call__(self, colour):
        if self.excluded and self.excluded(colour):
            return False
        return any(all(lo <= c <= hi for c, (lo, hi) in zip(colour, box)) for box in self.boxes)

    def mask(self, planes):
        """One byte per pixel, 1 where the pixel matches."""
        total = 0
        for tables in self.tables:
            matched = -1
            for plane, table in zip(planes, tables):
                matched &= int.from_bytes(plane.translate(table), "big")
            total |= matched
        if self.excluded:
            total &= ~int.from_bytes(self.excluded.mask(planes), "big")
        return total.to_bytes(len(planes[0]), "big")


def near(colours, tolerance):
    """Colours within tolerance of any of the given ones, in every channel."""
    if isinstance(colours[0], int):
        colours = [colours]
    return ColourMatch([[(c - tolerance, c + tolerance) for c in colour] for colour in colours])


def ranges(red, green, blue):
    """Colours whose channels lie in the given inclusive ranges."""
    return ColourMatch([[red, green, blue]])


def centroid(points):
    n = len(points)
    return (sum(p[0] for p in points) / n, sum(p[1] for p in points) / n)


def distance(a, b):
    return ((a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2) ** 0.5


def blobs(points, cell=8):
    """Groups points into connected blobs: points whose cell-sized squares touch, corners
    included, belong to one blob. With a cell smaller than a sprite, each sprite gives one blob
    unless two overlap."""
    cells = {}
    for p in points:
        cells.setdefault((p[0] // cell, p[1] // cell), []).append(p)
    seen, groups = set(), []
    for start in cells:
        if start in seen:
            continue
        seen.add(start)
        stack, group = [start], []
        while stack:
            cx, cy = stack.pop()
            group.extend(cells[(cx, cy)])
            for nx in (cx - 1, cx, cx + 1):
                for ny in (cy - 1, cy, cy + 1):
                    if (nx, ny) in cells and (nx, ny) not in seen:
                        seen.add((nx, ny))
                        stack.append((nx, ny))
        groups.append(group)
    return groups


def read_image(path):
    """The RGBA pixels of an image file, through ImageMagick: (width, height, list of tuples)."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    check(len(data) == width * height * 4, f"unexpected pixel data for {path}")
    return width, height, [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


def opaque_colours(path):
    """Colours of an image's opaque pixels, most frequent first, leaving out the magenta colour
    key that the loader makes transparent."""
    counts = {}
    for r, g, b, a in read_image(path)[2]:
        if a == 255 and (r, g, b) != (255, 0, 255):
            counts[(r, g, b)] = counts.get((r, g, b), 0) + 1
    return sorted(counts, key=lambda c: -counts[c])


def blend(colour, alpha, under):
    """What a translucent colour looks like drawn over another."""
    return tuple(round(c * alpha + u * (1 - alpha)) for c, u in zip(colour, under))


class Palette:
    """The colours by which a screenshot tells the game's objects apart, read from the game's own
    images so that redrawn assets need no change here."""

    def __init__(self, bindir):
        def img(name):
            return os.path.join(bindir, name)

        sprites = {n: opaque_colours(img(n + ".png"))
                   for n in ("GoodSmallTank", "SmallTank", "Bullet", "Health")}

        def distinctive(name):
            # Colours only this sprite has, and clearly coloured ones only: greys are shared with
            # the anti-aliased edges of the white HUD text.
            others = set().union(*(set(c) for n, c in sprites.items() if n != name))
            return [c for c in sprites[name] if c not in others and max(c) - min(c) >= 30]

        # Text is found by its near-white pixels: no image may have such a colour but the one
        # WHITE_TEXT leaves out.
        for name in image_files():
            bright = [c for c in opaque_colours(img(name))
                      if WHITE_TEXT.boxes[0][0][0] <= min(c) and c != HEALTH_PACK_WHITE]
            check(not bright, f"{name} has near-white colours {bright[:3]}, which read as text")

        self.good_tank = distinctive("GoodSmallTank")
        self.enemy_tank = distinctive("SmallTank")
        self.bullet = distinctive("Bullet")
        # The white box and the red cross, the two main colours of the health pack.
        self.health_pack = sprites["Health"][:2]
        # A threat tile is one translucent colour over the dark blue background.
        _, _, red = read_image(img("Red.png"))
        r, g, b, a = max(set(red), key=red.count)
        self.red_tile = blend((r, g, b), a / 255, BACKGROUND)
        for name, colours in (("good tank", self.good_tank), ("enemy tank", self.enemy_tank),
                              ("bullet", self.bullet)):
            check(colours, f"the {name} image has no colour of its own to find it by")


def tile_box(col, row, grow=0):
    """The pixels of the threat tile of cell (col, row), which is centred on (32 col, 32 row),
    widened by grow pixels on every side."""
    return (32 * col - 16 - grow, 32 * row - 16 - grow, 32 * col + 16 + grow, 32 * row + 16 + grow)


def box_around(point, half):
    x, y = int(point[0]), int(point[1])
    return (x - half, y - half, x + half + 1, y + half + 1)


def differs(a, b):
    """How much two sets of text pixels differ, as a share of both together."""
    return len(a ^ b) / max(len(a | b), 1)


# The HUD and console texts are white: the pixels a glyph covers (nearly) fully are near white
# whatever lies beneath, so the set of them reads the same over the field, the heat map's tiles
# or a tank. The one image colour in that range is the health pack's box, 0xF5F5F5, left out so
# that a pack lying under a line is not taken for text.
HEALTH_PACK_WHITE = (245, 245, 245)
WHITE_TEXT = ColourMatch([[(235, 255), (235, 255), (235, 255)]],
                         excluded=near(HEALTH_PACK_WHITE, 0))
MODE_TEXT_BOX = (0, 0, 300, 18)
HEALTH_TEXT_BOX = (400, 0, 520, 18)
STATE_TEXT_BOX = (0, 552, 400, 572)


def find_good_tank(frame, palette, box=None):
    """Centroid of the pixels in the good tank's own colours, or None when too few of them show
    to be the tank."""
    points = frame.points(near(palette.good_tank, 6), box)
    return centroid(points) if len(points) >= 40 else None


def enemy_tanks(frame, palette):
    """Centroids of the enemy tanks on the screen (two that overlap count as one)."""
    found = blobs(frame.points(near(palette.enemy_tank, 6)))
    return [centroid(b) for b in found if len(b) >= 100]


def _die_with_parent():
    # The X server and the game must not outlive a test that is killed (a ctest timeout).
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Session:
    """A private X server, the game running on it, and the means to look at and type into it."""

    def __init__(self, bindir, name, artifacts):
        self.bindir = os.path.abspath(bindir)
        self.name = name
        self.artifacts = artifacts
        self.tmp = tempfile.mkdtemp(prefix=f"velmora-e2e-{name}-")
        self.xvfb = None
        self.game = None
        self.dpy = None
        self.window = None
        self.display_name = None
        for tool in ("Xvfb", "xdotool", "xwininfo", "import", "convert", "identify"):
            check(shutil.which(tool), f"{tool} is not installed")

    def start_x(self, screen="1024x768"):
        """Starts the private X server; screen is its size, which must hold the whole window for
        screenshots of it to work."""
        # -displayfd makes the server pick a free display number itself, so tests that run at the
        # same time never fight over one.
        read_end, write_end = os.pipe()
        output = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=output, stderr=output, preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline, "Xvfb did not report its display")
            chunk = os.read(read_end, 16)
            check(chunk, "Xvfb exited before reporting its display")
            number += chunk
        os.close(read_end)
        self.display_name = ":" + number.decode().strip()
        self.dpy = display.Display(self.display_name)
        # grab() reads 24-bit pixels in 32-bit units, least significant byte first.
        check(self.dpy.screen().root_depth == 24
              and self.dpy.display.info.image_byte_order == X.LSBFirst,
              "the X server does not use 24-bit pixels, least significant byte first")

    def env(self):
        env = dict(os.environ, DISPLAY=self.display_name)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start_game(self, env=None, cwd=None, args=(), program="velmora"):
        """Starts the game (or another program of its folder that opens the game's window) with
        args, from the folder of its binary unless cwd names another."""
        binary = os.path.join(self.bindir, program)
        check(os.access(binary, os.X_OK), f"no {program} in {self.bindir}")
        self.stdout_path = os.path.join(self.tmp, "game.stdout")
        self.stderr_path = os.path.join(self.tmp, "game.stderr")
        self.game = subprocess.Popen([binary, *args],
                                     cwd=cwd or self.bindir,
                                     env=env if env is not None else self.env(),
                                     stdout=open(self.stdout_path, "wb"),
                                     stderr=open(self.stderr_path, "wb"),
                                     preexec_fn=_die_with_parent)

    def stdout_text(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def find_window(self):
        for child in self.dpy.screen().root.query_tree().children:
            try:
                if (child.get_wm_name() == CAPTION
                        and child.get_attributes().map_state == X.IsViewable):
                    return child
            except Exception:
                continue  # a window that vanished while we looked
        return None

    def wait_window(self, timeout=30):
        """Waits for the game's window to be mapped and gives it the keyboard focus, as a window
        manager would."""

        def probe():
            check(self.game.poll() is None,
                  f"the game exited with {self.game.returncode} before showing its window: "
                  f"{self.stderr_text().strip()}")
            return self.find_window()

        self.window = wait_until("the window named Velmora", probe, timeout, interval=0.002)
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.dpy.sync()
        return self.window

    def grab(self, size=CLIENT_SIZE):
        """A screenshot of the window's client area: the game's 800 x 600 by default, or the
        window's whole present size for size=None."""
        if size is None:
            geometry = self.window.get_geometry()
            size = (geometry.width, geometry.height)
        width, height = size
        image = self.window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        # 24-bit TrueColor in 32-bit units, least significant byte first: B, G, R, pad.
        rgb = bytearray(width * height * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return Frame(width, height, bytes(rgb))

    def wait_frame(self, timeout=30):
        """The first screenshot that shows a frame the game has drawn."""

        def probe():
            check(self.game.poll() is None, f"the game exited with {self.game.returncode}")
            frame = self.grab()
            return frame if frame.rendered() else None

        return wait_until("the first rendered frame", probe, timeout, interval=0.002)

    def frame_where(self, what, condition, timeout=20, size=CLIENT_SIZE, drawn=True):
        """The first screenshot for which condition holds, of a frame the game has drawn (its HUD
        shows) unless drawn is false."""

        def probe():
            check(self.game.poll() is None, f"the game exited with {self.game.returncode}")
            frame = self.grab(size)
            return frame if (not drawn or frame.rendered()) and condition(frame) else None

        return wait_until(what, probe, timeout)

    def changed_frame(self, since, box=None, timeout=20):
        """The first screenshot that differs from the frame since (inside box, when given): proof
        that the game has drawn again, where a fixed sleep would only hope so."""
        if box is None:
            changed = lambda f: f.rgb != since.rgb  # noqa: E731
        else:
            before = since.region(box)
            changed = lambda f: f.region(box) != before  # noqa: E731
        return self.frame_where("the game to draw a changed frame", changed, timeout,
                                size=(since.width, since.height), drawn=False)

    def top_level_windows(self):
        """The windows at the top of the X server's tree, as `xwininfo -root -tree` lists them:
        (id, name) for each, mapped or not. Without a window manager every window a program
        creates is one of them."""
        listing = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(), check=True,
                                 capture_output=True, text=True, timeout=60).stdout
        lines = listing.splitlines()
        counted = [i for i, line in enumerate(lines) if re.match(r"\s*\d+ child(ren)?[:.]", line)]
        if not counted:
            return []
        header = lines[counted[0]]
        # The windows below each of them are listed indented further.
        indent = len(header) - len(header.lstrip())
        found = []
        for line in lines[counted[0] + 1:]:
            if len(line) - len(line.lstrip()) != indent:
                continue
            m = re.match(r"\s*(0x[0-9a-f]+) (\(has no name\)|\"(.*?)\")", line)
            if m:
                found.append((m.group(1), m.group(3)))
        return found

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env(), check=True, timeout=60)

    def key(self, *names):
        self.xdotool("key", "--delay", "30", *names)

    def tap_now(self, name):
        """Presses and releases one key through XTEST on our own connection: the same events as
        xdotool key, without starting a process, for a key that must arrive before the game's
        first frames."""
        code = self.dpy.keysym_to_keycode(XK.string_to_keysym(name))
        check(code, f"no key for {name}")
        xtest.fake_input(self.dpy, X.KeyPress, code)
        xtest.fake_input(self.dpy, X.KeyRelease, code)
        self.dpy.sync()

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def close_request(self):
        """Asks the window to close the way a window manager's close button does: a
        WM_DELETE_WINDOW client message."""
        protocols = self.dpy.intern_atom("WM_PROTOCOLS")
        delete = self.dpy.intern_atom("WM_DELETE_WINDOW")
        check(delete in (self.window.get_wm_protocols() or []),
              "the window does not take part in WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=self.window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event, event_mask=X.NoEventMask)
        self.dpy.sync()

    def wait_exit(self, timeout=20):
        try:
            return self.game.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the game did not exit within {timeout} s")

    def save(self, frame, label):
        """Keeps a screenshot for people to look at."""
        path = os.path.join(self.tmp, f"{label}.png")
        frame.save_png(path)
        return self.keep(path, label)

    def keep(self, path, label):
        """Copies a picture into the artifacts folder. It lands there whole, by a rename, so a
        second run of the same test at the same time never leaves a half-written file."""
        os.makedirs(self.artifacts, exist_ok=True)
        final = os.path.join(self.artifacts, f"{self.name}-{label}.png")
        partial = f"{final}.{os.getpid()}"
        shutil.copyfile(path, partial)
        os.replace(partial, final)
        return final

    def close(self):
        for proc in (self.game, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.dpy:
            try:
                self.dpy.close()
            except Exception:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)


def run(name, body, args=None):
    """Runs body(session) for the test called name with the arguments <bindir> [<artifacts>]
    (the command line by default), and always takes the X server and the game down afterwards.
    A Failure becomes a message on stderr and exit code 1."""
    args = sys.argv[1:] if args is None else args
    if not args:
        sys.exit(f"usage: {sys.argv[0]} <folder of the game binary> [<folder for screenshots>]")
    artifacts = args[1] if len(args) > 1 else os.path.join(os.getcwd(), "e2e-artifacts")
    # Terminated from outside, still take the X server and the game down on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    session = None
    try:
        session = Session(args[0], name, artifacts)
        body(session)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        if session and session.game:
            print(f"the game's stderr:\n{session.stderr_text()}", file=sys.stderr)
        sys.exit(1)
    finally:
        if session:
            session.close()
    print("passed")
