#!/usr/bin/python3
"""The report on the JSON the arena really writes: runs the arena, makes the report (through
`velmora-arena report` where the case is about the page), and checks every chart's text extents
as matplotlib lays them out (no label over another, none outside its figure), the PDF's fonts,
the SVG, and the intervals of quantities that cannot be negative. The page case also opens
index.html in headless Chromium, takes a screenshot, reads the page's own verdict on its images
and its width, and then breaks one chart to see the page say so.

    report_test.py CASE ARENA REPORT_PY WORK_DIR SOURCE_DIR

CASE: seven (seven modes, in the browser), edges (one mode, a '$' in a mode's name, a
scenario's study rows, a shard, no matplotlib), many (300 modes), sweep (a 1,000-point grid and
a swept scenario, in the browser), installed (`cmake --install` into a scratch prefix; needs
VELMORA_BUILD), surface (traces and FLL terms and surfaces, in the browser).
"""

import importlib.util
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import matplotlib.collections
import matplotlib.lines
import matplotlib.text

CASE, ARENA, REPORT_PY, WORK, SOURCE = sys.argv[1:6]

found = importlib.util.spec_from_file_location("report", REPORT_PY)
report = importlib.util.module_from_spec(found)
found.loader.exec_module(report)


def fail(message):
    sys.exit("FAIL (%s): %s" % (CASE, message))


def arena(flags, json_path, cwd=SOURCE, program=ARENA):
    subprocess.run([program] + flags + ["--jobs", "4", "--json", json_path], check=True, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(json_path, encoding="utf-8") as f:
        return json.load(f)


# Text extents --------------------------------------------------------------------------------

def drawn_boxes(fig):
    """Every piece of text the figure draws (titles, axis labels, the tick labels inside the
    view, texts, legends as whole boxes), with its extent in pixels."""
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    boxes = []

    def add(artist, what):
        if not artist.get_visible():
            return
        if isinstance(artist, matplotlib.text.Text) and not artist.get_text().strip():
            return
        boxes.append((what, artist.get_window_extent(renderer)))

    texts = list(fig.texts)
    if fig._suptitle is not None and fig._suptitle not in texts:
        texts.append(fig._suptitle)
    for t in texts:
        add(t, "figure text %r" % t.get_text())
    for ax in fig.axes:
        if not ax.get_visible():
            continue
        for t in (ax.title, ax._left_title, ax._right_title, ax.xaxis.label, ax.yaxis.label):
            add(t, "%r" % t.get_text())
        for t in ax.texts:
            add(t, "text %r" % t.get_text())
        for axis, (low, high) in ((ax.xaxis, ax.get_xbound()), (ax.yaxis, ax.get_ybound())):
            slack = 1e-9 * max(1.0, abs(high - low))
            for tick in axis.get_major_ticks():
                if low - slack <= tick.get_loc() <= high + slack:
                    for label in (tick.label1, tick.label2):
                        add(label, "tick label %r" % label.get_text())
        if ax.get_legend():
            add(ax.get_legend(), "legend")
    return boxes


def layout_problems(fig):
    boxes = drawn_boxes(fig)
    page = fig.bbox
    problems = []
    for what, box in boxes:
        if (box.x0 < page.x0 - 1 or box.y0 < page.y0 - 1 or box.x1 > page.x1 + 1
                or box.y1 > page.y1 + 1):
            problems.append("%s is cut off (%s outside %s)" % (what, box.bounds, page.bounds))
    for i, (a, box_a) in enumerate(boxes):
        for b, box_b in boxes[i + 1:]:
            w = min(box_a.x1, box_b.x1) - max(box_a.x0, box_b.x0)
            h = min(box_a.y1, box_b.y1) - max(box_a.y0, box_b.y0)
            if w > 1 and h > 1:
                problems.append("%s overlaps %s" % (a, b))
    return problems


class Inspector:
    """Looks at every figure before the report saves it: its text extents, and that no interval
    of a quantity that cannot be negative reaches below 0."""

    def __init__(self, nonnegative_keys):
        self.nonnegative = nonnegative_keys
        self.problems = []
        self.seen = []

    def __call__(self, name, fig):
        self.seen.append(name)
        self.problems += ["%s: %s" % (name, p) for p in layout_problems(fig)]
        key = re.sub(r"^sweep_", "", name)
        if key in self.nonnegative:
            lowest = min_data(fig, sweep=name.startswith("sweep_"))
            if lowest is not None and lowest < 0:
                self.problems.append("%s: an interval reaches %g, below 0" % (name, lowest))


def min_data(fig, sweep):
    """The lowest value the mean panel draws: x of its marks and bars (horizontal intervals), or
    y of a sweep's lines and bands."""
    ax = fig.axes[0]
    axis = 1 if sweep else 0
    values = []
    for artist in ax.get_children():
        if isinstance(artist, matplotlib.lines.Line2D) and artist.get_label() != "_nolegend_":
            values += list(artist.get_ydata() if sweep else artist.get_xdata())
        elif isinstance(artist, matplotlib.collections.LineCollection):
            for segment in artist.get_segments():
                values += [p[axis] for p in segment]
        elif isinstance(artist, matplotlib.collections.PathCollection):
            values += [p[axis] for p in artist.get_offsets()]
        elif isinstance(artist, matplotlib.collections.PolyCollection):
            for path in artist.get_paths():
                values += list(path.vertices[:, axis])
    values = [v for v in values if v == v]
    return min(values) if values else None


def nonnegative_keys(doc):
    return {m["key"] for m in doc["metrics"] if report.nonnegative(doc["matches"], m["key"])}


def make_report(doc, out, **kwargs):
    inspector = Inspector(nonnegative_keys(doc))
    shutil.rmtree(out, ignore_errors=True)
    charts = report.write_report(doc, out, inspect=inspector, **kwargs)
    if inspector.problems:
        fail("%d layout problems:\n  %s" % (len(inspector.problems),
                                            "\n  ".join(inspector.problems[:40])))
    check_files(out, charts)
    return charts


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_files(out, charts):
    """Each chart in the three formats: a PNG an image library opens, a PDF with its fonts
    embedded as TrueType (not Type 3 bitmaps), an SVG that parses and keeps its text."""
    if not charts:
        fail("no charts in " + out)
    for name in charts:
        width, height = png_size(os.path.join(out, name + ".png"))
        if not (0 < width < 65536 and 0 < height < 65536):
            fail("%s.png is %d x %d pixels" % (name, width, height))
        with open(os.path.join(out, name + ".pdf"), "rb") as f:
            pdf = f.read()
        if b"/FontFile2" not in pdf or b"/Type3" in pdf:
            fail(name + ".pdf does not embed its fonts as TrueType")
        svg = ElementTree.parse(os.path.join(out, name + ".svg")).getroot()
        if not any(e.tag.endswith("text") for e in svg.iter()):
            fail(name + ".svg holds no text elements")


# The page in Chromium ------------------------------------------------------------------------

def chromium(url, *args):
    profile = tempfile.mkdtemp(prefix="velmora-chromium-")
    command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    try:
        done = subprocess.run(command + list(args) + [url], capture_output=True, text=True,
                              timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        fail("chromium failed (%d): %s" % (done.returncode, done.stderr[-2000:]))
    return done.stdout


def page_check(url):
    dom = chromium(url, "--window-size=1200,900", "--dump-dom")
    found = re.search(r'<p id="image-check" data-loaded="(\d+)" data-total="(\d+)" '
                      r'data-overflow="(\d+)" data-height="(\d+)"[^>]*>([^<]*)', dom)
    if not found:
        fail("the page never checked its images:\n" + dom[:3000])
    loaded, total, overflow, height = map(int, found.groups()[:4])
    return loaded, total, overflow, height, found.group(5)


def browse(out, shot):
    """The page in the browser: every chart loaded, nothing wider than the page, a screenshot of
    the whole page; then one broken chart, which the page must name."""
    url = "file://" + os.path.abspath(os.path.join(out, "index.html"))
    pngs = sorted(f for f in os.listdir(out) if f.endswith(".png"))
    loaded, total, overflow, height, text = page_check(url)
    print("%s: %s (%d px tall)" % (url, text, height))
    if total != len(pngs) or loaded != total:
        fail("%d of %d images loaded, %d charts written: %s" % (loaded, total, len(pngs), text))
    if overflow:
        fail("%d elements stick out to the right of the page" % overflow)
    chromium(url, "--window-size=1200,%d" % min(height + 20, 16000), "--screenshot=" + shot)
    if not os.path.getsize(shot):
        fail("no screenshot")
    print("screenshot: " + shot)

    # A broken chart must show: the check above would pass on a page that never looks.
    with open(os.path.join(out, pngs[0]), "wb") as f:
        f.write(b"not a png")
    loaded, total, _, _, text = page_check(url)
    if loaded != total - 1 or pngs[0] not in text:
        fail("a broken %s went unnoticed: %s" % (pngs[0], text))
    print("broken chart reported: " + text)


def through_arena(json_path, out, program=ARENA):
    """`velmora-arena report`, as a user runs it, with whatever python3 comes first on PATH."""
    done = subprocess.run([program, "report", json_path, out], capture_output=True, text=True)
    if done.returncode != 0:
        fail("velmora-arena report exited %d: %s" % (done.returncode, done.stderr))


# The cases -----------------------------------------------------------------------------------

SEVEN = ["fuzzy", "crisp", "idle", "crisp4", "crispb", "fll:controllers/hunter.fll",
         "fll:controllers/fuzzy.fll"]


def case_seven():
    rows = os.path.join(WORK, "seven.json")
    doc = arena(["--modes", ",".join(SEVEN), "--matches", "6", "--minutes", "1",
                 "--spawn-every", "2"], rows)
    # The case is only worth its name if a t interval of a count reaches below 0 somewhere.
    below = [(m, k) for m, cells in doc["summary"]["modes"].items() for k, c in cells.items()
             if c["half"] is not None and c["mean"] - c["half"] < 0]
    if not below:
        fail("no interval of the run reaches below 0; the run shows nothing")
    charts = make_report(doc, os.path.join(WORK, "checked"), arena=ARENA)
    names = report.short_names(SEVEN)
    if max(map(len, names.values())) > report.SHORT_NAME_MAX or len(set(names.values())) != 7:
        fail("short names %s" % names)
    for key in ("kills", "deaths", "states", "heat_deaths", "heat_kills"):
        if key not in charts:
            fail("no chart %s among %s" % (key, charts))
    out = os.path.join(WORK, "report")
    through_arena(rows, out)
    if sorted(os.listdir(out)) != sorted(os.listdir(os.path.join(WORK, "checked"))):
        fail("velmora-arena report wrote other files than report.py")
    browse(out, os.path.join(WORK, "seven.png"))


def case_edges():
    # One mode: the summary's "paired" is null.
    doc = arena(["--modes", "fuzzy", "--matches", "3", "--minutes", "0.2"],
                os.path.join(WORK, "one.json"))
    if doc["summary"]["paired"] is not None:
        fail("a one-mode run now writes pairs; the case tests nothing")
    make_report(doc, os.path.join(WORK, "one"))

    # A mode's name with '$', '^' and '_', which mathtext would read as a formula and refuse.
    odd = os.path.join(WORK, "a$^_$b.fll")
    shutil.copy(os.path.join(SOURCE, "controllers", "fuzzy.fll"), odd)
    doc = arena(["--modes", "fuzzy,fll:" + odd, "--matches", "3", "--minutes", "0.2"],
                os.path.join(WORK, "dollar.json"))
    make_report(doc, os.path.join(WORK, "dollar"))
    with open(os.path.join(WORK, "dollar", "index.html"), encoding="utf-8") as f:
        if "a$^_$b" not in f.read():
            fail("the page does not name the mode a$^_$b")

    # A scenario's study rows, medians and rules.
    doc = arena(["--scenario", "crowd", "--matches", "4", "--minutes", "0.3"],
                os.path.join(WORK, "crowd.json"))
    charts = make_report(doc, os.path.join(WORK, "crowd"))
    for key in ("seconds_to_first_death", "enemies_left"):
        if key not in charts:
            fail("the study's %s has no chart" % key)
    with open(os.path.join(WORK, "crowd", "index.html"), encoding="utf-8") as f:
        if "Scenario crowd" not in f.read():
            fail("the page does not name the scenario")

    # What the report cannot use is refused with a message that says what to do.
    shard = os.path.join(WORK, "shard.json")
    arena(["--modes", "fuzzy,crisp", "--matches", "4", "--minutes", "0.2", "--shard", "1/2"], shard)
    refusals = [
        ("a shard", [sys.executable, REPORT_PY, shard, os.path.join(WORK, "x")], "merge"),
        ("no matplotlib", [sys.executable, "-S", REPORT_PY, shard, os.path.join(WORK, "x")],
         "apt-get install python3-matplotlib"),
        ("no arguments", [ARENA, "report"], "json is required"),
    ]
    for what, command, said in refusals:
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode == 0 or said not in done.stderr:
            fail("%s: exit %d, %r" % (what, done.returncode, done.stderr))


def case_many():
    """300 modes, paired against the first alone (--baseline)."""
    folder = os.path.join(WORK, "fll")
    os.makedirs(folder, exist_ok=True)
    modes = []
    for i in range(300):
        path = os.path.join(folder, "m%03d.fll" % i)
        shutil.copy(os.path.join(SOURCE, "controllers", "fuzzy.fll"), path)
        modes.append("fll:" + path)
    doc = arena(["--modes", ",".join(modes), "--matches", "2", "--minutes", "0.05",
                 "--baseline", modes[0]], os.path.join(WORK, "many.json"))
    # Every metric's chart is drawn by the same code: three of them (a count, a rate, a state's
    # time) show it, beside the stacked states and the heat maps, in a fraction of the time.
    doc["metrics"] = [m for m in doc["metrics"]
                      if m["key"] in ("deaths", "kills_per_minute", "seconds_idle")]
    charts = make_report(doc, os.path.join(WORK, "many"))
    if sorted(charts) != ["deaths", "heat_deaths", "heat_kills", "kills_per_minute",
                          "seconds_idle", "states"]:
        fail("charts of 300 modes: %s" % charts)


def case_sweep():
    # 40 x 25 points: one chart per metric, not a block per point.
    doc = arena(["--modes", "fuzzy,crisp", "--matches", "1", "--minutes", "0.05",
                 "--sweep", "crisp.threat_limit=0.1:0.88:0.02",
                 "--sweep", "fuzzy.goto_attack=0.1:0.82:0.03"], os.path.join(WORK, "grid.json"))
    if len(doc["points"]) != 1000:
        fail("the grid has %d points" % len(doc["points"]))
    charts = make_report(doc, os.path.join(WORK, "grid"))
    if sorted(charts) != sorted("sweep_" + m["key"] for m in doc["metrics"]):
        fail("charts of the grid: %s" % charts)

    # One swept parameter of a scenario's run, in the browser.
    rows = os.path.join(WORK, "crowd_sweep.json")
    arena(["--scenario", "crowd", "--matches", "3", "--minutes", "0.2",
           "--sweep", "crisp.threat_limit=0.3:0.9:0.3"], rows)
    out = os.path.join(WORK, "report")
    through_arena(rows, out)
    browse(out, os.path.join(WORK, "sweep.png"))


def case_installed():
    """`cmake --install` into a scratch prefix: report.py and the Slurm scripts under
    share/velmora, every link of the installed READMEs leading to an installed file, and the
    installed arena making a report."""
    prefix = os.path.join(WORK, "prefix")
    subprocess.run([os.environ.get("CMAKE", "cmake"), "--install", os.environ["VELMORA_BUILD"],
                    "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    share = os.path.join(prefix, "share", "velmora")
    for name in ("report.py", "slurm/submit.sh", "slurm/arena_shards.sbatch",
                 "slurm/arena_merge.sbatch"):
        if not os.access(os.path.join(share, name), os.X_OK):
            fail("share/velmora/%s is not installed as a program" % name)
    doc = os.path.join(prefix, "share", "doc", "velmora")
    readmes = [f for f in os.listdir(doc) if f.endswith(".md")]
    if sorted(readmes) != ["README.arena.md", "README.md"]:
        fail("installed READMEs: %s" % readmes)
    for readme in readmes:
        with open(os.path.join(doc, readme), encoding="utf-8") as f:
            targets = re.findall(r"\]\(([^)\s]+)\)", f.read())
        for target in targets:
            if re.match(r"^([a-z]+:|#)", target):
                continue
            if not os.path.isfile(os.path.join(doc, target)):
                fail("%s links to %s, which is not installed" % (readme, target))
    installed = os.path.join(prefix, "bin", "velmora-arena")
    rows = os.path.join(WORK, "rows.json")
    arena(["--modes", "fuzzy,crisp", "--matches", "2", "--minutes", "0.1"], rows, cwd=WORK,
          program=installed)
    out = os.path.join(WORK, "report")
    through_arena(rows, out, program=installed)
    if not os.path.isfile(os.path.join(out, "index.html")):
        fail("the installed arena made no report")


def traced(seed, mode, minutes, path):
    subprocess.run([ARENA, "--trace", str(seed), "--mode", mode, "--minutes", str(minutes),
                    "--json", path], check=True, cwd=SOURCE, stdout=subprocess.DEVNULL)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def rises(trace, key):
    """The times a count rose, once per unit, read from the trace's frames."""
    times, before = [], 0
    for f in trace["frames"]:
        times += [f["seconds"]] * (f[key] - before)
        before = f[key]
    return times


class Drawn(Inspector):
    """The layout checks, and what the trace and surface charts hold: the kill and death marks'
    times, and the winning state at each point of the surface."""

    def __init__(self):
        super().__init__(set())
        self.marks = {}
        self.winners = {}

    def __call__(self, name, fig):
        super().__call__(name, fig)
        for ax in fig.axes:
            for artist in ax.get_children():
                if artist.get_gid() in ("kills", "deaths"):
                    self.marks[(name, artist.get_gid())] = [
                        float(x) for x, _ in artist.get_offsets()]
                if artist.get_gid() == "winner":
                    self.winners[name] = artist.get_array().tolist()


def drawn_report(doc, out, **kwargs):
    drawn = Drawn()
    shutil.rmtree(out, ignore_errors=True)
    charts = report.write_report(doc, out, inspect=drawn, arena=ARENA, **kwargs)
    if drawn.problems:
        fail("%d layout problems:\n  %s" % (len(drawn.problems), "\n  ".join(drawn.problems[:40])))
    check_files(out, charts)
    return charts, drawn


def case_surface():
    """A trace's page (scores, state, kills and deaths over time, and the controller's terms and
    surface) from the folder the trace was made in, in the browser; a run's page with the fuzzy
    mirror's and an fll: mode's surfaces; and what the report does when it cannot sample one."""
    os.chdir(SOURCE)
    hunter = "fll:controllers/hunter.fll"
    trace = traced(103, hunter, 1, os.path.join(WORK, "hunter_trace.json"))
    charts, drawn = drawn_report(trace, os.path.join(WORK, "checked"))
    chart = "trace_fll_controllers_hunter.fll_103"
    if sorted(charts) != sorted([chart, "terms_hunter", "surface_hunter"]):
        fail("charts of the trace: %s" % charts)
    if not rises(trace, "kills"):
        fail("the traced match has no kill; the marks are not tested")
    if drawn.marks[(chart, "kills")] != rises(trace, "kills"):
        fail("kills marked at %s, made at %s" % (drawn.marks[(chart, "kills")],
                                                rises(trace, "kills")))
    # The surface drawn is the arena's, point for point.
    sampled = json.loads(subprocess.run([ARENA, "fll-surface", "controllers/hunter.fll"],
                                        check=True, capture_output=True, text=True).stdout)
    codes = [[report.WINNERS.index(w) for w in row] for row in sampled["winner"]]
    if drawn.winners["surface_hunter"] != codes:
        fail("the surface drawn is not the one velmora-arena fll-surface samples")
    if len({c for row in codes for c in row}) < 2:
        fail("the hunter's default surface shows one state only")

    # The crisp rule dies often: its deaths are marked, over its cell threat (it has no scores).
    crisp = traced(5, "crisp", 1, os.path.join(WORK, "crisp_trace.json"))
    charts, drawn = drawn_report(crisp, os.path.join(WORK, "crisp"))
    if charts != ["trace_crisp_5"] or not rises(crisp, "deaths"):
        fail("the crisp trace: charts %s, %d deaths" % (charts, len(rises(crisp, "deaths"))))
    if drawn.marks[("trace_crisp_5", "deaths")] != rises(crisp, "deaths"):
        fail("deaths marked at %s, died at %s" % (drawn.marks[("trace_crisp_5", "deaths")],
                                                 rises(crisp, "deaths")))

    # The page as a user makes it, through the arena, in the browser.
    out = os.path.join(WORK, "report")
    done = subprocess.run([ARENA, "report", os.path.join(WORK, "hunter_trace.json"), out],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail("velmora-arena report of a trace exited %d: %s" % (done.returncode, done.stderr))
    browse(out, os.path.join(WORK, "trace.png"))

    # A run: the fuzzy machine through its mirror and the fll: mode, each with terms and surface
    # (the mirror played as an fll: mode too, drawn once); a trace and a surface of other inputs
    # given beside it.
    rows = os.path.join(WORK, "rows.json")
    doc = arena(["--modes", "fuzzy,crisp," + hunter + ",fll:controllers/fuzzy.fll", "--matches",
                 "2", "--minutes", "0.2"], rows)
    other = os.path.join(WORK, "other.json")
    subprocess.run([ARENA, "fll-surface", "controllers/fuzzy.fll", "--inputs",
                    "pack_distance,health", "--hold", "packs=1", "--json", other], check=True)
    with open(other, encoding="utf-8") as f:
        given = json.load(f)
    charts, _ = drawn_report(doc, os.path.join(WORK, "run"), traces=[crisp], surfaces=[given])
    for key in ("terms_fuzzy", "surface_fuzzy", "terms_hunter", "surface_hunter",
                "surface_fuzzy_", "trace_crisp_5", "kills"):
        if key not in charts:
            fail("no chart %s among %s" % (key, charts))
    with open(os.path.join(WORK, "run", "index.html"), encoding="utf-8") as f:
        if "terms_fll_fuzzy" in charts or "mirror, fll:controllers/fuzzy.fll" not in f.read():
            fail("the mirror played as an fll: mode is not drawn once with the mirror: %s" % charts)

    # Made from another folder, the run's fll: file is not found; the mirror still is. Without
    # an arena nothing is sampled. Either way the page says why, and the rest is drawn.
    os.chdir(WORK)
    for what, kwargs, said, kept in (
            ("another folder", {"arena": ARENA}, "controllers/hunter.fll is not found",
             "surface_fuzzy"),
            ("no arena", {"arena": os.path.join(WORK, "no-arena")}, "fll-surface failed",
             "kills")):
        out = os.path.join(WORK, "elsewhere")
        shutil.rmtree(out, ignore_errors=True)
        charts = report.write_report(doc, out, **kwargs)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
            page = f.read()
        if said not in page or kept not in charts:
            fail("%s: the page does not say %r, or %s is missing: %s" % (what, said, kept, charts))

    # What is not a trace or a surface is refused by name.
    for flag in ("--trace", "--surface"):
        done = subprocess.run([sys.executable, REPORT_PY, rows, os.path.join(WORK, "x"), flag,
                               rows], capture_output=True, text=True)
        if done.returncode == 0 or "rows.json is not a" not in done.stderr:
            fail("%s of a run's JSON: exit %d, %r" % (flag, done.returncode, done.stderr))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    {"seven": case_seven, "edges": case_edges, "many": case_many, "sweep": case_sweep,
     "installed": case_installed, "surface": case_surface}[CASE]()
    print("ok: " + CASE)


if __name__ == "__main__":
    main()
