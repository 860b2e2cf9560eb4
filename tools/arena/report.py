#!/usr/bin/python3
"""Turns the JSON of velmora-arena (--json, of one run or a merge) into charts, each as PNG, PDF
and SVG, and an index.html that shows the tables, the outliers and the charts. Run it through the
arena, which picks Debian's Python, or by hand:

    velmora-arena report rows.json report/      # then open report/index.html
    /usr/bin/python3 report.py rows.json report/

Needs Debian's python3-matplotlib. Everything is read from the JSON: the intervals come from its
summary, so the report shows the very numbers of the arena's table. Keys that only some runs
write (a scenario, the study's rows and medians, more statistics per pair) are read where present
and passed over where not.
"""

import argparse
import html
import json
import math
import os
import subprocess
import sys

try:
    import matplotlib
except ImportError:
    # Another python3 first on the PATH (pyenv, a virtual environment) does not see Debian's.
    other = os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3")
    sys.exit("report.py: %s has no matplotlib: %sinstall Debian's with "
             "`sudo apt-get install python3-matplotlib`"
             % (sys.executable, "run it with Debian's /usr/bin/python3 (`velmora-arena report "
                                "JSON FOLDER` does) and " if other else ""))

matplotlib.use("Agg")
import matplotlib.colors  # noqa: E402
import matplotlib.patches  # noqa: E402
import matplotlib.transforms  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import LinearSegmentedColormap  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

# Sizes for print: a figure is as wide as a page's text (7 in), drawn at its true size, so these
# points are the points on paper. TrueType fonts embedded whole (Type 42) in the PDF, as journals
# ask; text kept as text in the SVG, so it can be edited and searched. Mode names are file names
# and may hold '$': no mathtext anywhere.
STYLE_RC = {
    "font.family": "sans-serif",
    "font.sans-serif": ["Liberation Sans", "DejaVu Sans"],
    "font.size": 10,
    "axes.titlesize": 10,
    "axes.labelsize": 10,
    "xtick.labelsize": 9,
    "ytick.labelsize": 9,
    "legend.fontsize": 9,
    "figure.titlesize": 11,
    "pdf.fonttype": 42,
    "ps.fonttype": 42,
    "svg.fonttype": "none",
    "text.parse_math": False,
    "axes.spines.top": False,
    "axes.spines.right": False,
}
PAGE_WIDTH = 7.0  # inches
PNG_DPI = 150
# A PNG side stays well below what the image library takes (2^16 pixels): a very tall figure
# (hundreds of modes) is drawn at a lower resolution instead of failing.
MAX_PIXELS = 30000
FORMATS = ("png", "pdf", "svg")

STATES = [("seconds_run", "Run"), ("seconds_get_health", "GetHealth"),
          ("seconds_goto_attack", "GotoAttack"), ("seconds_attack", "Attack"),
          ("seconds_idle", "Idle")]
STATE_KEYS = {key for key, _ in STATES}
FIELD_COLUMNS, FIELD_ROWS = 25, 19
# Beyond this many modes a legend would be taller than its chart; the table names the colours.
MAX_LEGEND = 12
SHORT_NAME_MAX = 18
SIGNIFICANT, NOT_SIGNIFICANT = "#c0392b", "#7f7f7f"


def fail(message):
    print("report.py: " + message, file=sys.stderr)
    sys.exit(1)


def fmt_value(v):
    return ("%.6g" % v) if isinstance(v, float) else str(v)


def fmt(value, decimals):
    if not is_number(value):
        return "n/a"
    text = "%.*f" % (decimals, value)
    if text.startswith("-") and text.strip("-0.") == "":
        text = text[1:]
    return text


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v)


def as_dict(v):
    """A summary's object, or an empty one where the arena wrote null (a one-mode run has no
    pairs) or nothing."""
    return v if isinstance(v, dict) else {}


class Interval:
    """A mean with its interval, read from one cell of the summary. The bootstrap interval is
    taken when the cell has one; otherwise mean ± half, Student's t as the arena's table prints."""

    def __init__(self, cell, flip=False):
        cell = as_dict(cell)
        self.cell = cell
        self.n = cell.get("n") if is_number(cell.get("n")) else 0
        mean = cell.get("mean")
        self.mean = mean if is_number(mean) else None
        self.median = cell.get("median") if is_number(cell.get("median")) else None
        low, high = bootstrap_bounds(cell)
        self.bootstrap = low is not None
        half = cell.get("half")
        if low is None and self.mean is not None and is_number(half):
            low, high = self.mean - half, self.mean + half
        self.low, self.high = low, high
        self.half = half if is_number(half) else None
        if flip:
            self.mean = -self.mean if self.mean is not None else None
            self.median = -self.median if self.median is not None else None
            if self.low is not None:
                self.low, self.high = -self.high, -self.low
        self.significant = significance(cell)

    def clipped(self, floor):
        """The bounds with the lower one no lower than floor: a count's mean cannot be negative,
        and an interval that says it might only shows the t interval's symmetry."""
        if self.low is None:
            return None, None
        return (max(self.low, floor) if floor is not None else self.low), self.high


def bootstrap_bounds(cell):
    """The bootstrap interval of a summary cell, in the few shapes a writer may give it."""
    for low_key, high_key in (("bootstrap_low", "bootstrap_high"), ("boot_low", "boot_high"),
                              ("ci_low", "ci_high"), ("low", "high")):
        if is_number(cell.get(low_key)) and is_number(cell.get(high_key)):
            return cell[low_key], cell[high_key]
    boot = cell.get("bootstrap")
    if isinstance(boot, dict):
        low, high = boot.get("low"), boot.get("high")
        if is_number(low) and is_number(high):
            return low, high
    if isinstance(boot, list) and len(boot) == 2 and all(map(is_number, boot)):
        return boot[0], boot[1]
    return None, None


def significance(cell):
    """Whether a paired cell shows a difference: the corrected test's verdict where the cell has
    one, else the interval's."""
    for key in ("significant", "decided"):
        if isinstance(cell.get(key), bool):
            return cell[key]
    for key in ("p_holm", "holm_p", "p_corrected"):
        if is_number(cell.get(key)):
            return cell[key] < 0.05
    return cell.get("excludes_zero") is True


def short_names(modes):
    """A short, unique label for each mode: an FLL file by its name without folder or .fll,
    anything long cut in the middle. The report's first table gives the full names."""
    def candidates(mode):
        if mode.startswith("fll:"):
            path = mode[4:]
            base = os.path.basename(path)
            stem = base[:-4] if base.endswith(".fll") else base
            parent = os.path.basename(os.path.dirname(path))
            yield stem
            yield "fll:" + stem
            if parent:
                yield parent + "/" + stem
        yield mode

    def cut(text):
        if len(text) <= SHORT_NAME_MAX:
            return text
        keep = SHORT_NAME_MAX - 1
        return text[:(keep + 1) // 2] + "…" + text[len(text) - keep // 2:]

    taken, names = set(), {}
    all_candidates = {m: [cut(c) for c in candidates(m)] for m in modes}
    counts = {}
    for cs in all_candidates.values():
        for c in set(cs):
            counts[c] = counts.get(c, 0) + 1
    for i, m in enumerate(modes):
        name = next((c for c in all_candidates[m] if counts[c] == 1 and c not in taken), None)
        if name is None:
            name = cut(m)
            if name in taken:
                name = "%s #%d" % (cut(m)[:SHORT_NAME_MAX - 5], i + 1)
        taken.add(name)
        names[m] = name
    return names


def pair_cells(summary, modes):
    """The summary's paired cells by (first mode, second mode), read from keys "A - B"."""
    found = {}
    paired = as_dict(summary.get("paired"))
    for a in modes:
        for b in modes:
            if a != b:
                cells = paired.get("%s - %s" % (a, b))
                if isinstance(cells, dict):
                    found[(a, b)] = cells
    return found


class Baseline:
    """The mode every other is paired against in the forest plots, and which way round: the way
    the arena wrote most of those pairs, so that the chart's numbers are the table's."""

    def __init__(self, doc, modes, chosen=None):
        flags = as_dict(doc.get("flags"))
        named = chosen or flags.get("baseline") or doc.get("baseline")
        self.mode = named if named in modes else (modes[0] if modes else None)
        pairs = set()
        for point in points_of(doc):
            pairs.update(pair_cells(point["summary"], modes).keys())
        others = [m for m in modes if m != self.mode]
        first = sum((self.mode, m) in pairs for m in others)
        second = sum((m, self.mode) in pairs for m in others)
        self.first = first >= second
        self.others = [m for m in others if (self.mode, m) in pairs or (m, self.mode) in pairs]

    def label(self, mode, names):
        a, b = (self.mode, mode) if self.first else (mode, self.mode)
        return "%s − %s" % (names[a], names[b])

    def interval(self, cells, mode, metric_key):
        a, b = (self.mode, mode) if self.first else (mode, self.mode)
        if (a, b) in cells:
            return Interval(as_dict(cells[(a, b)]).get(metric_key))
        if (b, a) in cells:
            return Interval(as_dict(cells[(b, a)]).get(metric_key), flip=True)
        return Interval(None)


def points_of(doc):
    """The sweep points with their summaries; a run without a sweep is one point of its own."""
    points = doc.get("points")
    if isinstance(points, list):
        return [{"parameters": as_dict(p.get("parameters")), "summary": as_dict(p.get("summary"))}
                for p in points if isinstance(p, dict)]
    return [{"parameters": {}, "summary": as_dict(doc.get("summary"))}]


def point_name(parameters):
    return ", ".join("%s=%s" % (k, fmt_value(v)) for k, v in parameters.items()) or "all matches"


def safe_name(text):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in text)


def mode_colours(modes):
    palette = plt.get_cmap("tab10").colors if len(modes) <= 10 else [
        plt.get_cmap("turbo")(i / max(1, len(modes) - 1)) for i in range(len(modes))]
    return {m: palette[i % len(palette)] for i, m in enumerate(modes)}


class Figures:
    """Saves each figure in every format, under one name, and hands it to an inspector (the test
    that reads its text extents) before it is closed."""

    def __init__(self, out_dir, inspect=None):
        self.out_dir = out_dir
        self.inspect = inspect
        self.written = []

    def save(self, fig, name):
        if self.inspect:
            self.inspect(name, fig)
        width, height = fig.get_size_inches()
        dpi = min(PNG_DPI, MAX_PIXELS / max(width, height))
        for ext in FORMATS:
            fig.savefig(os.path.join(self.out_dir, "%s.%s" % (name, ext)), dpi=dpi)
        plt.close(fig)
        self.written.append(name)
        return name


def nonnegative(rows, key):
    """True when every match's value of the metric is 0 or more: a count, a time, a distance, a
    rate. Its intervals are cut at 0."""
    seen = False
    for r in rows:
        v = r.get(key)
        if is_number(v):
            if v < 0:
                return False
            seen = True
    return seen


def rows_height(count):
    return 0.9 + 0.24 * max(count, 1)


def draw_intervals(ax, labels, intervals, colours, floor, medians=False):
    """Horizontal intervals, one row per label, top to bottom; a point at the mean, a bar to the
    bounds, a small diamond at the median where the summary gives one. Each kind of mark is one
    artist for all the rows, so that hundreds of modes draw in the time of a few."""
    rows = [(y, iv, c) for y, (iv, c) in enumerate(zip(intervals, colours)) if iv.mean is not None]
    bars = [(y, iv.clipped(floor), c) for y, iv, c in rows if iv.low is not None]
    if bars:
        ys = [y for y, _, _ in bars]
        lows = [b[0] for _, b, _ in bars]
        highs = [b[1] for _, b, _ in bars]
        cs = [c for _, _, c in bars]
        ax.hlines(ys, lows, highs, colors=cs, linewidth=1.6)
        ax.scatter(lows + highs, ys + ys, marker="|", s=40, c=cs + cs, linewidths=1.2)
    if rows:
        ax.scatter([iv.mean for _, iv, _ in rows], [y for y, _, _ in rows], s=22,
                   c=[c for _, _, c in rows], zorder=3)
    if medians:
        marked = [(y, iv.median, c) for y, iv, c in rows if iv.median is not None]
        if marked:
            ax.scatter([m for _, m, _ in marked], [y for y, _, _ in marked], marker="D", s=12,
                       facecolors="white", edgecolors=[c for _, _, c in marked], zorder=4)
    ax.set_yticks(range(len(labels)))
    ax.set_yticklabels(labels)
    ax.set_ylim(len(labels) - 0.5, -0.5)
    ax.xaxis.set_major_locator(MaxNLocator(nbins=5))
    ax.grid(axis="x", color="#dddddd", linewidth=0.6)
    ax.set_axisbelow(True)
    if not rows:
        ax.text(0.5, 0.5, "n/a for every mode", transform=ax.transAxes, ha="center",
                va="center", color="#555555")


def chart_metric(figures, summary, modes, names, baseline, metric, floor, prefix):
    """One metric: its mean per mode with the 95 % interval, and beside it the forest plot of
    the paired differences against the baseline mode."""
    key = metric["key"]
    cells = pair_cells(summary, modes)
    forest = baseline.mode is not None and baseline.others
    rows = len(modes)
    fig = plt.figure(figsize=(PAGE_WIDTH, rows_height(rows)), layout="constrained")
    grid = fig.add_gridspec(1, 2 if forest else 1)
    ax = fig.add_subplot(grid[0, 0])
    means = [Interval(as_dict(as_dict(summary.get("modes")).get(m)).get(key)) for m in modes]
    colours = mode_colours(modes)
    draw_intervals(ax, [names[m] for m in modes], means, [colours[m] for m in modes], floor,
                   medians=True)
    ax.set_title("mean per match, 95 % interval", loc="left")
    if floor is not None:
        ax.set_xlim(left=floor - 0.02 * max(1e-9, ax.get_xlim()[1] - floor))
    if forest:
        fx = fig.add_subplot(grid[0, 1])
        diffs = [baseline.interval(cells, m, key) for m in baseline.others]
        labels = [baseline.label(m, names) for m in baseline.others]
        draw_intervals(fx, labels, diffs,
                       [SIGNIFICANT if d.significant else NOT_SIGNIFICANT for d in diffs], None)
        fx.axvline(0.0, color="black", linewidth=0.8)
        kind = "bootstrap" if any(d.bootstrap for d in diffs) else "t"
        fx.set_title("paired difference, 95 %% %s interval" % kind, loc="left")
    fig.suptitle(metric["label"], x=0.0, ha="left", fontweight="bold")
    return figures.save(fig, prefix + safe_name(key))


def chart_states(figures, summary, modes, names, prefix):
    """Mean seconds in each state of the fuzzy machine, stacked per mode."""
    per_mode = as_dict(summary.get("modes"))
    fig, ax = plt.subplots(figsize=(PAGE_WIDTH, rows_height(len(modes)) + 0.4),
                           layout="constrained")
    lefts = [0.0] * len(modes)
    palette = plt.get_cmap("Set2").colors
    for i, (key, label) in enumerate(STATES):
        values = []
        for m in modes:
            v = Interval(as_dict(per_mode.get(m)).get(key)).mean
            values.append(v if v is not None else 0.0)
        ax.barh(range(len(modes)), values, left=lefts, label=label, color=palette[i],
                height=0.7)
        lefts = [a + b for a, b in zip(lefts, values)]
    ax.set_yticks(range(len(modes)))
    ax.set_yticklabels([names[m] for m in modes])
    ax.set_ylim(len(modes) - 0.5, -0.5)
    ax.set_xlabel("seconds per match (mean)")
    ax.xaxis.set_major_locator(MaxNLocator(nbins=6))
    ax.legend(ncol=5, loc="lower left", bbox_to_anchor=(0.0, 1.0), frameon=False,
              handlelength=1.2, columnspacing=1.0)
    fig.suptitle("Time in each state of the fuzzy machine", x=0.0, ha="left",
                 fontweight="bold")
    return figures.save(fig, prefix + "states")


HEAT = LinearSegmentedColormap.from_list("heat", ["#ffffff", "#ffd000", "#e03000", "#600000"])


def chart_heat(figures, summary, modes, names, what, prefix):
    """Where the good tank died, or where it destroyed enemies, per 32-pixel cell of the field:
    a small map per mode, each on its own scale (its peak in its title). The maps are tiles of
    one image, so that hundreds of modes cost one image, not hundreds of axes."""
    maps = as_dict(as_dict(summary.get("heat_maps")).get(what))
    shown = [m for m in modes if isinstance(as_dict(maps.get(m)).get("cells"), list)]
    if not shown:
        return None
    # Three maps to a row, a page wide even with fewer maps, so that the title always fits.
    columns = 3
    rows = math.ceil(len(shown) / columns)
    gap = 2.0
    units_per_inch = (3 * FIELD_COLUMNS + 2 * gap) / PAGE_WIDTH
    title = round(0.5 * units_per_inch)  # two lines of 9-point text, in whole cells
    tile_w, tile_h = FIELD_COLUMNS + gap, FIELD_ROWS + title + gap
    width, height = columns * tile_w - gap, rows * tile_h
    mosaic = [[float("nan")] * int(width) for _ in range(int(math.ceil(height)))]
    frames, titles = [], []
    for i, m in enumerate(shown):
        data = maps[m]
        cells = [[v if is_number(v) else 0 for v in line][:FIELD_COLUMNS]
                 for line in data["cells"] if isinstance(line, list)][:FIELD_ROWS]
        peak = max((max(line) for line in cells if line), default=0)
        total = sum(map(sum, cells))
        outside = data.get("outside") if is_number(data.get("outside")) else 0
        x0 = (i % columns) * tile_w
        y0 = (i // columns) * tile_h + title
        for r, line in enumerate(cells):
            for c, v in enumerate(line):
                # Each map on its own scale; an empty map stays white.
                mosaic[int(y0) + r][int(x0) + c] = v / peak if peak > 0 else 0.0
        frames.append((x0, int(y0)))
        titles.append((x0 + FIELD_COLUMNS / 2, int(y0) - 0.6, "%s\n%d in all, peak %d%s"
                       % (names[m], total, peak, ", %d off" % outside if outside else "")))
    fig = plt.figure(figsize=(PAGE_WIDTH, height / units_per_inch + 0.35))
    top = 1 - 0.35 / fig.get_size_inches()[1]
    ax = fig.add_axes([0, 0, 1, top])
    cmap = HEAT.copy()
    cmap.set_bad("white")
    ax.imshow(mosaic, cmap=cmap, interpolation="nearest", vmin=0, vmax=1, aspect="auto",
              extent=(0, len(mosaic[0]), len(mosaic), 0))
    ax.set_axis_off()
    # Half a cell of margin, so that the frames at the edges are drawn whole.
    ax.set_xlim(-0.5, len(mosaic[0]) + 0.5)
    ax.set_ylim(len(mosaic) + 0.5, -0.5)
    for x0, y0 in frames:
        ax.add_patch(matplotlib.patches.Rectangle((x0, y0), FIELD_COLUMNS, FIELD_ROWS,
                                                  fill=False, edgecolor="#888888",
                                                  linewidth=0.8))
    for x, y, text in titles:
        ax.text(x, y, text, ha="center", va="bottom", fontsize=9)
    fig.suptitle("Where the good tank %s (25 × 19 cells of the field, each map on its own "
                 "scale)" % ("died" if what == "deaths" else "destroyed enemies"), x=0.0,
                 y=1.0, ha="left", va="top", fontsize=10)
    return figures.save(fig, prefix + "heat_" + what)


def sweep_series(doc, modes, key):
    """Per mode, the metric's interval at every point, in the points' order."""
    return {m: [Interval(as_dict(as_dict(as_dict(p["summary"].get("modes")).get(m)).get(key)))
                for p in points_of(doc)] for m in modes}


def chart_sweep_metric(figures, doc, axes, modes, names, metric, floor):
    """One metric over the whole sweep: a line per mode with its 95 % band. One swept parameter
    is the x axis; over a grid of several the x axis is the point's number (the table below
    names each point), with a faint line where the first parameter changes."""
    points = points_of(doc)
    series = sweep_series(doc, modes, metric["key"])
    if len(axes) == 1:
        xs = [p["parameters"].get(axes[0]) for p in points]
        xs = [x if is_number(x) else i for i, x in enumerate(xs)]
        xlabel = axes[0]
    else:
        xs = list(range(1, len(points) + 1))
        xlabel = "point of the sweep (over %s)" % ", ".join(axes)
    order = sorted(range(len(points)), key=lambda i: xs[i])
    colours = mode_colours(modes)
    legend = len(modes) <= MAX_LEGEND
    fig, ax = plt.subplots(figsize=(PAGE_WIDTH, 3.2), layout="constrained")
    marker = "o" if len(points) <= 40 else None
    for m in modes:
        ivs = [series[m][i] for i in order]
        x = [xs[i] for i in order]
        mean = [iv.mean if iv.mean is not None else float("nan") for iv in ivs]
        bounds = [iv.clipped(floor) for iv in ivs]
        low = [b[0] if b[0] is not None else y for b, y in zip(bounds, mean)]
        high = [b[1] if b[1] is not None else y for b, y in zip(bounds, mean)]
        ax.plot(x, mean, marker=marker, markersize=3, linewidth=1.2, color=colours[m],
                label=names[m])
        ax.fill_between(x, low, high, alpha=0.18, color=colours[m], linewidth=0)
    if len(axes) > 1:
        first = [p["parameters"].get(axes[0]) for p in points]
        for i in range(1, len(points)):
            if first[i] != first[i - 1]:
                ax.axvline(xs[i] - 0.5, color="#cccccc", linewidth=0.5, zorder=0)
    if floor is not None:
        low, high = ax.get_ylim()
        ax.set_ylim(bottom=floor - 0.02 * max(1e-9, high - floor))
    ax.set_xlabel(xlabel)
    ax.set_ylabel("mean per match")
    ax.xaxis.set_major_locator(MaxNLocator(nbins=8))
    ax.yaxis.set_major_locator(MaxNLocator(nbins=6))
    ax.set_title(metric["label"], loc="left", fontweight="bold")
    if legend:
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    return figures.save(fig, "sweep_" + safe_name(metric["key"]))


def html_table(headers, rows, cls=""):
    out = ['<div class="scroll"><table%s>' % (' class="%s"' % cls if cls else ""),
           "<tr>" + "".join("<th>%s</th>" % html.escape(h) for h in headers) + "</tr>"]
    for row in rows:
        out.append("<tr>" + "".join("<td>%s</td>" % html.escape(c) for c in row) + "</tr>")
    out.append("</table></div>")
    return "\n".join(out)


def cell_text(iv, decimals, expected_n, paired=False):
    if iv.n == 0 or iv.mean is None:
        return "n/a"
    text = fmt(iv.mean, decimals)
    if iv.half is not None:
        text += " ± " + fmt(iv.half, decimals)
    if paired and iv.significant:
        text += " *"
    if iv.n != expected_n:
        text += " (n=%d)" % iv.n
    return text


# Keys of a paired cell that the tables above already show.
SHOWN_KEYS = {"n", "mean", "half", "excludes_zero"}


def extra_statistics(cells, metrics, names, baseline):
    """Whatever else the arena wrote per paired difference (rank tests, effect sizes and the
    like), as it wrote it: one row per difference against the baseline and metric."""
    keys = []
    rows = []
    for m in baseline.others:
        a, b = (baseline.mode, m) if baseline.first else (m, baseline.mode)
        pair = cells.get((a, b)) or cells.get((b, a)) or {}
        for metric in metrics:
            cell = as_dict(as_dict(pair).get(metric["key"]))
            for k, v in cell.items():
                if k not in SHOWN_KEYS and k not in keys and not isinstance(v, (dict, list)):
                    keys.append(k)
            rows.append((baseline.label(m, names), metric["label"], cell))
    if not keys:
        return ""
    table = [[label, metric] + [fmt_cell(cell.get(k)) for k in keys] for label, metric, cell
             in rows]
    return ("<details><summary>More statistics per paired difference</summary>\n%s</details>"
            % html_table(["difference", "metric"] + keys, table))


def fmt_cell(v):
    if isinstance(v, bool):
        return "yes" if v else "no"
    if isinstance(v, float):
        return "%.4g" % v
    return "" if v is None else str(v)


def summary_tables(summary, modes, names, metrics, matches, baseline):
    per_mode = as_dict(summary.get("modes"))
    parts = ["<h3>Mean per match ± half-width of its 95 % confidence interval</h3>",
             html_table([""] + [names[m] for m in modes],
                        [[met["label"]] + [cell_text(Interval(as_dict(per_mode.get(m))
                                                              .get(met["key"])),
                                                     met["decimals"], matches)
                                           for m in modes] for met in metrics])]
    cells = pair_cells(summary, modes)
    if baseline.others:
        parts.append("<h3>Paired difference per seed against %s; * marks a difference the "
                     "arena finds (%s)</h3>"
                     % (html.escape(names[baseline.mode]), html.escape(significance_rule(cells))))
        parts.append(html_table(
            [""] + [baseline.label(m, names) for m in baseline.others],
            [[met["label"]] + [cell_text(baseline.interval(cells, m, met["key"]),
                                         met["decimals"], matches, paired=True)
                               for m in baseline.others] for met in metrics]))
        parts.append(extra_statistics(cells, metrics, names, baseline))
    rest = [(a, b) for (a, b) in cells
            if a != baseline.mode and b != baseline.mode and modes.index(a) < modes.index(b)]
    if rest:
        parts.append("<details><summary>The other %d paired differences</summary>\n%s</details>"
                     % (len(rest), html_table(
                         [""] + ["%s − %s" % (names[a], names[b]) for a, b in rest],
                         [[met["label"]] + [cell_text(Interval(cells[p].get(met["key"])),
                                                      met["decimals"], matches, paired=True)
                                            for p in rest] for met in metrics])))
    outliers = [o for o in summary.get("outliers") or [] if isinstance(o, dict)]
    if outliers:
        parts.append("<h3>Outliers, with the command that replays each</h3>")
        parts.append(html_table(
            ["mode", "why", "seed", "what", "replay"],
            [[names.get(o.get("mode"), str(o.get("mode"))), str(o.get("why", "")).replace("_", " "),
              str(o.get("seed", "")), str(o.get("what", "")), str(o.get("watch", ""))]
             for o in outliers], cls="outliers"))
    return "\n".join(parts)


def significance_rule(cells):
    sample = next((c for pair in cells.values() for c in as_dict(pair).values()
                   if isinstance(c, dict)), {})
    if any(isinstance(sample.get(k), bool) for k in ("significant", "decided")) or any(
            is_number(sample.get(k)) for k in ("p_holm", "holm_p", "p_corrected")):
        return "the corrected test at 5 %"
    return "its 95 % interval excludes 0"


def figure(name, caption):
    return ('<figure><a href="%s.pdf"><img src="%s.png" alt="%s"></a><figcaption>%s '
            '(<a href="%s.pdf">PDF</a>, <a href="%s.svg">SVG</a>)</figcaption></figure>'
            % tuple(html.escape(x) for x in (name, name, caption, caption, name, name)))


# The page checks its own images once loaded and says so at the top: a chart that is missing or
# broken shows at once, and a headless browser can read the verdict from the page. It also counts
# what sticks out to the right of the page, which a reader would have to scroll to.
PAGE_CHECK = """<script>
window.addEventListener('load', function () {
  var images = Array.prototype.slice.call(document.images);
  var broken = images.filter(function (i) { return !(i.complete && i.naturalWidth > 0); });
  var page = document.body.getBoundingClientRect().right;
  var wide = Array.prototype.slice.call(document.querySelectorAll('img, h1, h2, h3, p, figure'))
      .filter(function (e) { return e.getBoundingClientRect().right > page + 1; });
  var p = document.getElementById('image-check');
  p.dataset.loaded = images.length - broken.length;
  p.dataset.total = images.length;
  p.dataset.overflow = wide.length;
  p.dataset.height = document.documentElement.scrollHeight;
  p.textContent = broken.length === 0
      ? 'All ' + images.length + ' charts loaded.'
      : broken.length + ' of ' + images.length + ' charts did not load: ' +
        broken.map(function (i) { return i.getAttribute('src'); }).join(', ');
  p.className = broken.length === 0 ? 'ok' : 'broken';
});
</script>"""

STYLE = """<style>
body { font-family: "Liberation Sans", Arial, sans-serif; margin: 1.5em; color: #222;
       max-width: 1100px; }
table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; white-space: nowrap; }
th { background: #eee; }
.scroll { overflow-x: auto; max-width: 100%; }
table.outliers td:last-child { white-space: normal; font-family: monospace; font-size: 0.9em; }
figure { margin: 1em 0; }
img { max-width: 100%; border: 1px solid #ddd; }
code { background: #f4f4f4; padding: 2px 4px; overflow-wrap: anywhere; }
pre { white-space: pre-wrap; overflow-wrap: anywhere; background: #f4f4f4; padding: 0.5em; }
p.note { color: #8a5a00; }
#image-check.ok { color: #070; } #image-check.broken { color: #b00; font-weight: bold; }
</style>"""


def read_metrics(doc):
    metrics = []
    for m in doc.get("metrics") or []:
        if isinstance(m, dict) and isinstance(m.get("key"), str):
            decimals = m.get("decimals")
            metrics.append({"key": m["key"], "label": str(m.get("label", m["key"])),
                            "decimals": decimals if isinstance(decimals, int) else 2})
    return metrics


def check_document(doc):
    if not isinstance(doc, dict):
        fail("the JSON is not an object: is it the output of velmora-arena --json?")
    if "shard" in doc:
        fail("this is one shard of a run; put the shards together first with "
             "`velmora-arena merge SHARD... --json rows.json` and report on rows.json")
    for key in ("flags", "matches", "metrics"):
        if key not in doc:
            fail("the JSON has no \"%s\": is it the output of velmora-arena --json?" % key)
    modes = as_dict(doc["flags"]).get("modes")
    if not isinstance(modes, list) or not modes or not all(isinstance(m, str) for m in modes):
        fail("the JSON's flags name no modes")
    if "points" not in doc and not isinstance(doc.get("summary"), dict):
        fail("the JSON has no summary")


def header(doc, modes, names):
    flags = doc["flags"]
    rows = doc["matches"] if isinstance(doc["matches"], list) else []
    body = ["<h1>velmora-arena report</h1>",
            '<p id="image-check">Checking the charts…</p>',
            "<p>Program version <code>%s</code>; the run:</p><pre>%s</pre>"
            % (html.escape(str(doc.get("version", "unknown"))),
               html.escape(str(doc.get("command", "")))),
            "<p>%s matches per mode and point; %d rows.</p>"
            % (html.escape(str(flags.get("matches", "?"))), len(rows))]
    scenario = doc.get("scenario")
    if isinstance(scenario, dict):
        rules = scenario.get("rules") or []
        body.append("<h2>Scenario %s</h2><p>%s</p><p>Study rules: %s. sha256 <code>%s</code></p>"
                    % (html.escape(str(scenario.get("name", "?"))),
                       html.escape(str(scenario.get("purpose", ""))),
                       html.escape(", ".join(map(str, rules)) if rules else "none"),
                       html.escape(str(scenario.get("sha256", "")))))
        if scenario.get("text"):
            body.append("<details><summary>The scenario file</summary><pre>%s</pre></details>"
                        % html.escape(str(scenario["text"])))
    if any(names[m] != m for m in modes):
        body.append("<h3>Modes</h3>")
        body.append(html_table(["short name", "mode"], [[names[m], m] for m in modes]))
    return body


def report_run(figures, doc, modes, names, metrics, baseline):
    body = []
    rows = doc["matches"] if isinstance(doc["matches"], list) else []
    summary = points_of(doc)[0]["summary"]
    matches = doc["flags"].get("matches")
    body.append("<h2>Results</h2>")
    body.append(summary_tables(summary, modes, names, metrics, matches, baseline))
    text = ("The mean per match of each mode with its 95 % interval (intervals of quantities "
            "that cannot be negative are cut at 0; a diamond marks the median where the run "
            "gives one).")
    if baseline.others:
        text = ("Left, t" + text[1:] + " Right, the forest plot: each mode's paired difference "
                "from %s on the same seeds, red where the arena finds a difference."
                % html.escape(names[baseline.mode]))
    body.append("<h2>Each metric</h2><p>%s</p>" % text)
    for metric in metrics:
        floor = 0.0 if nonnegative(rows, metric["key"]) else None
        name = chart_metric(figures, summary, modes, names, baseline, metric, floor, "")
        body.append(figure(name, metric["label"]))
    if any(m["key"] in STATE_KEYS for m in metrics):
        body.append(figure(chart_states(figures, summary, modes, names, ""),
                           "Time in each state, stacked per mode"))
    for what in ("deaths", "kills"):
        name = chart_heat(figures, summary, modes, names, what, "")
        if name:
            body.append(figure(name, "Heat maps of the %s" % what))
    return body


def report_sweep(figures, doc, modes, names, metrics):
    axes = [a.get("name") for a in doc["flags"].get("sweep") or [] if isinstance(a, dict)]
    if not axes:
        axes = list(points_of(doc)[0]["parameters"].keys())
    points = points_of(doc)
    rows = doc["matches"] if isinstance(doc["matches"], list) else []
    body = ["<h2>Sweep: %d points over %s</h2>" % (len(points), html.escape(", ".join(axes))),
            "<p>One chart per metric: a line per mode through the mean per match at each point, "
            "with its 95 % band (cut at 0 for quantities that cannot be negative). Each point's "
            "own tables, outliers and heat maps are in the JSON's <code>points</code>.</p>"]
    if len(modes) > MAX_LEGEND:
        body.append("<p>%d modes: the charts carry no legend; the colours run through the modes "
                    "in the order of the table above.</p>" % len(modes))
    for metric in metrics:
        floor = 0.0 if nonnegative(rows, metric["key"]) else None
        name = chart_sweep_metric(figures, doc, axes, modes, names, metric, floor)
        body.append(figure(name, metric["label"] + " over the sweep"))
    # A row per point: its parameters, then each mode's kills and deaths, the counts read first.
    keys = [m for m in metrics if m["key"] in ("kills", "deaths")] or metrics[:2]
    table = []
    for i, p in enumerate(points):
        per_mode = as_dict(p["summary"].get("modes"))
        row = [str(i + 1)] + [fmt_value(p["parameters"].get(a, "")) for a in axes]
        for m in modes:
            for met in keys:
                iv = Interval(as_dict(per_mode.get(m)).get(met["key"]))
                row.append(fmt(iv.mean, met["decimals"]))
        table.append(row)
    body.append("<h3>The points</h3>")
    body.append(html_table(["point"] + axes + ["%s %s" % (names[m], met["key"]) for m in modes
                                               for met in keys], table))
    return body


# FLL controllers and traces ------------------------------------------------------------------

# The machine's states in the order of its scores, with the colours of the stacked states above;
# "keep" is where no state is ahead and the tank keeps the one it has.
SCORE_STATES = [("run", "Run"), ("get_health", "GetHealth"), ("goto_attack", "GotoAttack"),
                ("attack", "Attack")]
WINNERS = ["Run", "GetHealth", "GotoAttack", "Attack", "keep"]
TRACE_STATES = ["Run", "GetHealth", "GotoAttack", "Attack", "Idle"]
KEEP_COLOUR = "#d9d9d9"
KILL_COLOUR, DEATH_COLOUR = "#1a7f37", "#c0392b"
HERE = os.path.dirname(os.path.abspath(__file__))


def state_colours():
    palette = plt.get_cmap("Set2").colors
    colours = {name: palette[i] for i, (_, name) in enumerate(STATES)}
    colours["keep"] = KEEP_COLOUR
    return colours


def find_arena(arena=None):
    """The program that samples surfaces: the one named, else the arena beside this file (a
    build's bin/) or in ../../bin (installed under share/velmora). Never one found on the PATH:
    the page would then depend on what else is installed."""
    if arena:
        return arena
    for candidate in (os.path.join(HERE, "velmora-arena"),
                      os.path.join(HERE, "..", "..", "bin", "velmora-arena")):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    return None


def find_mirror():
    """The fuzzy machine's rules written in FLL: controllers/ beside this file (a build's bin/,
    share/velmora once installed) or two folders up (the source tree)."""
    for candidate in (os.path.join(HERE, "controllers", "fuzzy.fll"),
                      os.path.join(HERE, "..", "..", "controllers", "fuzzy.fll")):
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    return None


def fll_targets(modes):
    """(label, FLL file or None, what it stands for) for the fuzzy machine, through its mirror,
    and for each fll: mode. Files of the same text (copies of one controller) are drawn once,
    under the first mode's name, with the others named beside it."""
    names = short_names(modes)
    targets, by_text = [], {}
    for m in modes:
        bare = m.split("=", 1)[1] if "=" in m and m.split("=", 1)[1].startswith("fll:") else m
        if bare == "fuzzy":
            target = ["fuzzy", find_mirror(), "the fuzzy machine, through its FLL mirror"]
        elif bare.startswith("fll:"):
            target = [names[m], bare[4:], m]
        else:
            continue
        try:
            with open(target[1], "rb") as f:
                key = f.read()
        except (OSError, TypeError):
            key = target[1]
        if key in by_text:
            by_text[key][2] += ", " + target[2]
            continue
        by_text[key] = target
        targets.append(target)
    return [tuple(t) for t in targets]


def sample_surface(arena, path):
    """The surface of the file at the program's defaults, or None and the reason."""
    if arena is None:
        return None, ("no velmora-arena beside report.py to sample it with: give report.py "
                      "--arena PROGRAM, or run `velmora-arena report`")
    if path is None:
        return None, "its FLL mirror (controllers/fuzzy.fll) is not beside report.py"
    if not os.path.isfile(path):
        return None, ("%s is not found from %s: make the report from the folder the run was "
                      "made in" % (path, os.getcwd()))
    try:
        done = subprocess.run([arena, "fll-surface", path], capture_output=True, text=True,
                              timeout=300)
    except (OSError, subprocess.SubprocessError) as e:
        return None, "%s fll-surface failed: %s" % (arena, e)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[0] if done.stderr.strip() else (
            "%s fll-surface exited %d" % (arena, done.returncode))
    try:
        return json.loads(done.stdout), None
    except ValueError as e:
        return None, "%s fll-surface wrote no JSON: %s" % (arena, e)


def is_surface(doc):
    return isinstance(doc, dict) and "fll_surface" in doc and "winner" in doc


def variable_title(v, output=False):
    unit = v.get("unit") or ""
    unit = "" if unit == v.get("name") else unit
    return "%s%s" % (v.get("name", "?"), " (output)" if output else
                     (" (%s)" % unit if unit else ""))


def chart_terms(figures, surface, name):
    """Every input's and output's terms as fuzzylite samples them over the variable's range, a
    panel each, the value an input is held at dashed; an output's Constant term, a single value,
    drawn as a stem."""
    variables = [(v, False) for v in surface.get("inputs") or []] + [
        (v, True) for v in surface.get("outputs") or []]
    columns = 4
    rows = max(1, math.ceil(len(variables) / columns))
    fig, axes = plt.subplots(rows, columns, figsize=(PAGE_WIDTH, 0.4 + 1.45 * rows),
                             layout="constrained", squeeze=False)
    palette = plt.get_cmap("tab10").colors
    for i, ax in enumerate(axes.flat):
        if i >= len(variables):
            ax.set_visible(False)
            continue
        v, output = variables[i]
        xs = v.get("samples") or []
        ax.set_title(variable_title(v, output), loc="left", fontsize=9)
        ax.set_ylim(-0.05, 1.12)
        ax.set_yticks([0, 1])
        ax.tick_params(labelsize=8)
        ax.xaxis.set_major_locator(MaxNLocator(nbins=3))
        if not xs:
            ax.text(0.5, 0.5, "no finite range", transform=ax.transAxes, ha="center",
                    va="center", fontsize=8, color="#555555")
            continue
        for t, term in enumerate(v.get("terms") or []):
            colour = palette[t % len(palette)]
            label = "%s %s" % (term.get("name", "?"), term.get("kind", ""))
            ms = [m if is_number(m) else float("nan") for m in term.get("membership") or []]
            if output and term.get("kind") == "Constant" and ms and is_number(ms[0]):
                ax.vlines([ms[0]], 0, 1, colors=[colour], linewidth=2, label=label)
                ax.scatter([ms[0]], [1], s=14, color=colour, zorder=3)
            elif len(ms) == len(xs):
                ax.plot(xs, ms, color=colour, linewidth=1.4, label=label)
        if not output and not v.get("axis") and is_number(v.get("held")):
            ax.axvline(v["held"], color="#555555", linestyle="--", linewidth=0.8)
        # An output's stem at an end of its range is drawn whole.
        margin = 0.04 * (xs[-1] - xs[0]) if output else 0.0
        ax.set_xlim(xs[0] - margin, xs[-1] + margin)
        if v.get("terms"):
            ax.legend(loc="center right" if output else "best", fontsize=7, frameon=False,
                      handlelength=1.0, borderaxespad=0.2)
    fig.suptitle("%s: the terms of each variable (membership over its range; dashed, the value "
                 "held in the surface)" % surface.get("engine", "?"), x=0.0, ha="left",
                 fontsize=10, fontweight="bold")
    return figures.save(fig, "terms_" + safe_name(name))


def chart_surface(figures, surface, name):
    """Which state the machine chooses at each point of the grid (left), and the four scores it
    chooses from (right), the other inputs held."""
    xs, ys = surface["x"]["values"], surface["y"]["values"]
    codes = [[WINNERS.index(w) if w in WINNERS else len(WINNERS) - 1 for w in row]
             for row in surface["winner"]]
    colours = state_colours()
    cmap = matplotlib.colors.ListedColormap([colours[w] for w in WINNERS])
    units = {v.get("name"): v.get("unit") or "" for v in surface.get("inputs") or []}

    def axis_label(axis):
        unit = units.get(axis["name"], "")
        unit = "" if unit == axis["name"] else unit
        return axis["name"] + (" (%s)" % unit if unit else "")

    fig = plt.figure(figsize=(PAGE_WIDTH, 3.6), layout="constrained")
    grid = fig.add_gridspec(2, 4, width_ratios=[1.3, 1.3, 1, 1])
    ax = fig.add_subplot(grid[:, 0:2])
    extent = (xs[0], xs[-1], ys[0], ys[-1])
    image = ax.imshow(codes, cmap=cmap, vmin=-0.5, vmax=len(WINNERS) - 0.5, origin="lower",
                      extent=extent, aspect="auto", interpolation="nearest")
    image.set_gid("winner")
    ax.set_xlabel(axis_label(surface["x"]))
    ax.set_ylabel(axis_label(surface["y"]))
    ax.xaxis.set_major_locator(MaxNLocator(nbins=5))
    present = [w for w in WINNERS if any(w == c for row in surface["winner"] for c in row)]
    ax.legend(handles=[matplotlib.patches.Patch(color=colours[w], label=w) for w in present],
              loc="lower left", bbox_to_anchor=(0.0, 1.02), ncol=3, frameon=False,
              handlelength=1.0, columnspacing=0.8, fontsize=8, borderaxespad=0.0,
              title="state chosen", title_fontsize=9, alignment="left")
    scores = surface.get("scores") or {}
    top = max([1.0] + [v for key, _ in SCORE_STATES for row in scores.get(key) or []
                       for v in row if is_number(v)])
    small = []
    for i, (key, label) in enumerate(SCORE_STATES):
        sx = fig.add_subplot(grid[i // 2, 2 + i % 2])
        data = [[v if is_number(v) else float("nan") for v in row] for row in scores.get(key) or []]
        mesh = sx.imshow(data, cmap="viridis", vmin=0, vmax=top, origin="lower", extent=extent,
                         aspect="auto", interpolation="nearest")
        sx.set_xticks([])
        sx.set_yticks([])
        sx.set_title(label, loc="left", fontsize=9)
        small.append(sx)
    fig.colorbar(mesh, ax=small, shrink=0.9, label="score")
    state_names = {0: "Run", 1: "GetHealth", 2: "GotoAttack", 3: "Attack", 5: "Idle"}

    def held_text(v):
        text = "%s %s" % (v["name"], fmt_value(v["held"]))
        if v["name"] == "state" and v["held"] in state_names:
            text += " (%s)" % state_names[v["held"]]
        return text

    held = ", ".join(held_text(v) for v in surface.get("inputs") or []
                     if not v.get("axis") and "held" in v)
    fig.suptitle("%s: the decision surface" % surface.get("engine", "?"), x=0.0, ha="left",
                 fontweight="bold")
    return figures.save(fig, "surface_" + safe_name(name)), held


def fll_section(figures, targets, arena, surfaces=()):
    """A part of the page per FLL controller: its rules, its terms and its decision surface;
    `targets` are sampled with the arena, `surfaces` are documents of fll-surface given as they
    are. A controller that cannot be sampled is named with the reason."""
    if not targets and not surfaces:
        return []
    body = ["<h2>FLL controllers: terms and decision surfaces</h2>",
            "<p>Each controller's terms as fuzzylite evaluates them, and the state the machine "
            "chooses over two inputs (the rest held at the values named), sampled by "
            "<code>velmora-arena fll-surface</code>. “keep” is where no state is ahead of the "
            "others and the tank keeps the state it has; GetHealth takes every tie it "
            "shares.</p>"]
    items = [(label, path, what) + sample_surface(arena, path) for label, path, what in targets]
    items += [(s.get("engine", "surface"), s.get("fll_surface"), "given as " + str(s.get(
        "fll_surface")), s, None) for s in surfaces]
    taken = set()
    for label, path, what, surface, why in items:
        name = label
        while name in taken:
            name += "_"
        taken.add(name)
        body.append("<h3>%s <small>(%s)</small></h3>" % (html.escape(label), html.escape(what)))
        if surface is None:
            body.append('<p class="note">No surface: %s.</p>' % html.escape(why.rstrip(".")))
            continue
        rules = surface.get("rules") or []
        if rules:
            body.append("<pre>%s</pre>" % html.escape("\n".join(map(str, rules))))
        terms = chart_terms(figures, surface, name)
        body.append(figure(terms, "The terms of %s" % label))
        chart, held = chart_surface(figures, surface, name)
        body.append(figure(chart, "The decision surface of %s over %s and %s; held: %s"
                           % (label, surface["x"]["name"], surface["y"]["name"], held)))
    return body


def trace_series(frames):
    """Per frame: the time, the counts so far, the scores (NaN where nothing was scored), the
    state, and the crisp rule's cell threat and evasion."""
    t, kills, deaths, states, threat, evade = [], [], [], [], [], []
    scores = {label: [] for _, label in SCORE_STATES}
    for f in frames:
        if not isinstance(f, dict):
            continue
        t.append(f.get("seconds") if is_number(f.get("seconds")) else float("nan"))
        kills.append(f.get("kills") if is_number(f.get("kills")) else 0)
        deaths.append(f.get("deaths") if is_number(f.get("deaths")) else 0)
        fuzzy = as_dict(f.get("fuzzy"))
        got = as_dict(fuzzy.get("scores")) if fuzzy.get("scored") else {}
        for _, label in SCORE_STATES:
            scores[label].append(got.get(label) if is_number(got.get(label)) else float("nan"))
        states.append(fuzzy.get("state"))
        crisp = as_dict(f.get("crisp"))
        threat.append(crisp.get("threat") if is_number(crisp.get("threat")) else float("nan"))
        evade.append(crisp.get("evade") is True)
    return t, kills, deaths, scores, states, threat, evade


def events(t, counts):
    """The times a count went up, once per unit it rose by."""
    times, before = [], 0
    for when, count in zip(t, counts):
        times += [when] * max(0, int(count - before))
        before = count
    return times


def runs(t, values, dt):
    """Spans [start, length) over which a value stays the same, as (value, start, length)."""
    spans = []
    for i, v in enumerate(values):
        if spans and spans[-1][0] == v and i > 0:
            continue
        spans.append([v, t[i], 0.0, i])
    for k, span in enumerate(spans):
        end = spans[k + 1][3] if k + 1 < len(spans) else len(values)
        span[2] = t[end - 1] - span[1] + dt
    return [(v, s, n) for v, s, n, _ in spans]


def chart_trace(figures, trace, name):
    """One match over time: the four scores (gaps while GetHealth holds: nothing is scored), the
    state, and the kills and deaths so far, each kill and death marked where it happened."""
    match = as_dict(trace.get("match"))
    frames = trace.get("frames") or []
    t, kills, deaths, scores, states, threat, evade = trace_series(frames)
    dt = match.get("dt") if is_number(match.get("dt")) else 1 / 70
    scored = any(v == v for vs in scores.values() for v in vs)
    crisp = any(v == v for v in threat)
    stated = any(s in TRACE_STATES for s in states)
    panels = ["scores"] if scored else (["threat"] if crisp else [])
    panels += ["state"] if stated else (["evade"] if crisp else [])
    panels.append("counts")
    heights = {"scores": 2.0, "threat": 2.0, "state": 1.2, "evade": 0.5, "counts": 1.2}
    fig, axes = plt.subplots(len(panels), 1, sharex=True, layout="constrained",
                             figsize=(PAGE_WIDTH, 0.9 + sum(heights[p] for p in panels)),
                             gridspec_kw={"height_ratios": [heights[p] for p in panels]},
                             squeeze=False)
    axes = list(axes[:, 0])
    colours = state_colours()
    kill_times, death_times = events(t, kills), events(t, deaths)
    # A state held for a frame (Attack always is) stays visible as a line of a pixel or so over
    # a match of minutes.
    least = (t[-1] if t and t[-1] == t[-1] else 0.0) / 800
    for ax, panel in zip(axes, panels):
        if panel == "scores":
            for _, label in SCORE_STATES:
                if label == "Attack":
                    # Attack follows only GotoAttack and lasts a frame: as a line it would be a
                    # comb of spikes over the other scores, so its frames above 0 are dots.
                    shown = [(a, v) for a, v in zip(t, scores[label]) if v == v and v > 0]
                    ax.plot([a for a, _ in shown], [v for _, v in shown], linestyle="none",
                            marker=".", markersize=3, color=colours[label], label=label)
                else:
                    ax.plot(t, scores[label], color=colours[label], linewidth=0.9, label=label)
            ax.set_ylabel("score")
            ax.yaxis.set_major_locator(MaxNLocator(nbins=4))
        elif panel == "threat":
            ax.plot(t, threat, color="#444444", linewidth=0.9, label="cell threat")
            ax.set_ylabel("threat")
        elif panel == "state":
            for value, start, length in runs(t, states, dt):
                if value in TRACE_STATES:
                    y = TRACE_STATES.index(value)
                    ax.broken_barh([(start, max(length, least))], (y - 0.4, 0.8),
                                   color=colours[value], linewidth=0)
            ax.set_yticks(range(len(TRACE_STATES)))
            ax.set_yticklabels(TRACE_STATES)
            ax.set_ylim(len(TRACE_STATES) - 0.5, -0.5)
        elif panel == "evade":
            for value, start, length in runs(t, evade, dt):
                if value:
                    ax.broken_barh([(start, max(length, least))], (0, 1), color="#e0a030",
                                   linewidth=0)
            ax.set_yticks([0.5])
            ax.set_yticklabels(["evading"])
            ax.set_ylim(0, 1)
        else:
            ax.step(t, kills, where="post", color=KILL_COLOUR, linewidth=1.2, label="kills")
            ax.step(t, deaths, where="post", color=DEATH_COLOUR, linewidth=1.2, label="deaths")
            ax.set_ylabel("so far")
            ax.yaxis.set_major_locator(MaxNLocator(nbins=3, integer=True))
            ax.set_xlabel("simulated seconds")
        for when in death_times:
            ax.axvline(when, color=DEATH_COLOUR, linewidth=0.6, alpha=0.5)
        ax.grid(axis="y", color="#eeeeee", linewidth=0.6)
        ax.set_axisbelow(True)
    # The events themselves, above the first panel: a mark per kill and per death.
    top = axes[0]
    band = matplotlib.transforms.blended_transform_factory(top.transData, top.transAxes)
    marks = []
    for times, colour, marker, label, gid in ((kill_times, KILL_COLOUR, "v", "kill", "kills"),
                                             (death_times, DEATH_COLOUR, "x", "death", "deaths")):
        mark = top.scatter(times, [1.04] * len(times), transform=band, marker=marker, s=18,
                           color=colour, clip_on=False, label=label, zorder=4)
        mark.set_gid(gid)
        marks.append(mark)
    handles, labels = top.get_legend_handles_labels()
    top.legend(handles, labels, loc="lower left", bbox_to_anchor=(0.0, 1.08), ncol=6,
               frameon=False, handlelength=1.2, columnspacing=1.0, borderaxespad=0.0)
    if t:
        top.set_xlim(0, t[-1] if t[-1] == t[-1] else None)
    fig.suptitle("Seed %s, %s: %d kills, %d deaths in %s s" % (
        match.get("seed", "?"), match.get("mode", "?"), kills[-1] if kills else 0,
        deaths[-1] if deaths else 0, fmt(t[-1] if t else float("nan"), 1)),
        x=0.0, ha="left", fontweight="bold")
    return figures.save(fig, "trace_" + safe_name(name))


def is_trace(doc):
    return isinstance(doc, dict) and isinstance(doc.get("frames"), list) and isinstance(
        doc.get("match"), dict)


def trace_section(figures, traces):
    body = []
    taken = set()
    for trace in traces:
        match = trace["match"]
        name = "%s_%s" % (match.get("mode", "mode"), match.get("seed", ""))
        while name in taken:
            name += "_"
        taken.add(name)
        command = "velmora-arena --trace %s --mode %s --json FILE" % (match.get("seed", "?"),
                                                                     match.get("mode", "?"))
        body.append("<h2>Trace of seed %s, %s</h2><p>One record per frame, from "
                    "<code>%s</code>. Top, the four scores the machine chose from (gaps while "
                    "GetHealth holds its target: nothing is scored then; Attack, which lasts a "
                    "frame, as a dot wherever it is above 0); then the state it "
                    "acted on; then the kills and deaths so far. A mark above the scores for "
                    "each kill (▼) and death (×), and a red line through every panel at each "
                    "death.</p>" % (html.escape(str(match.get("seed", "?"))),
                                   html.escape(str(match.get("mode", "?"))),
                                   html.escape(command)))
        chart = chart_trace(figures, trace, name)
        body.append(figure(chart, "Trace of seed %s, %s" % (match.get("seed", "?"),
                                                          match.get("mode", "?"))))
    return body


def trace_page(figures, trace, arena, surfaces):
    match = trace["match"]
    body = ["<h1>velmora-arena trace</h1>", '<p id="image-check">Checking the charts…</p>']
    body += trace_section(figures, [trace])
    body += fll_section(figures, fll_targets([str(match.get("mode", ""))]), arena, surfaces)
    return body


def write_report(doc, out_dir, baseline_mode=None, inspect=None, arena=None, traces=(),
                 surfaces=()):
    """Writes the charts and index.html into out_dir; inspect(name, figure), when given, sees
    every figure before it is saved. doc is a run's or a merge's JSON, or a trace's; traces are
    further traces to show, surfaces documents of `velmora-arena fll-surface` to draw beside the
    ones sampled with the arena (found beside this file unless given). Returns the names of the
    charts."""
    figures = Figures(out_dir, inspect)
    arena = find_arena(arena)
    if is_trace(doc):
        os.makedirs(out_dir, exist_ok=True)
        title = "velmora-arena trace"
        with plt.rc_context(STYLE_RC):
            body = trace_page(figures, doc, arena, surfaces)
            body += trace_section(figures, traces)
    else:
        check_document(doc)
        os.makedirs(out_dir, exist_ok=True)
        modes = doc["flags"]["modes"]
        if baseline_mode is not None and baseline_mode not in modes:
            fail("--baseline %s is none of the run's modes (%s)"
                 % (baseline_mode, ", ".join(modes)))
        names = short_names(modes)
        metrics = read_metrics(doc)
        title = "velmora-arena report"
        with plt.rc_context(STYLE_RC):
            body = header(doc, modes, names)
            if "points" in doc:
                body += report_sweep(figures, doc, modes, names, metrics)
            else:
                body += report_run(figures, doc, modes, names, metrics,
                                   Baseline(doc, modes, baseline_mode))
            body += trace_section(figures, traces)
            body += fll_section(figures, fll_targets(modes), arena, surfaces)
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s</title>\n%s\n</head><body>\n%s\n%s\n</body></html>\n"
            % (title, STYLE, "\n".join(b for b in body if b), PAGE_CHECK))
    with open(os.path.join(out_dir, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    return figures.written


def read_json(path, what, accept):
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fail("cannot read %s: %s" % (path, e))
    if not accept(doc):
        fail("%s is not %s" % (path, what))
    return doc


def main():
    parser = argparse.ArgumentParser(
        description="Charts (PNG, PDF, SVG) and an index.html from the JSON of velmora-arena.")
    parser.add_argument("json", help="the arena's --json file (of one run or a merge), or the "
                        "file of `velmora-arena --trace SEED --mode M --json FILE`")
    parser.add_argument("out", help="folder for the charts and index.html")
    parser.add_argument("--baseline", help="the mode the forest plots pair every other against "
                        "(default: the run's baseline, or its first mode)")
    parser.add_argument("--trace", action="append", default=[], metavar="FILE",
                        help="also plot this trace (velmora-arena --trace; repeatable)")
    parser.add_argument("--surface", action="append", default=[], metavar="FILE",
                        help="also draw this surface (velmora-arena fll-surface --json; "
                        "repeatable)")
    parser.add_argument("--arena", help="the velmora-arena that samples the FLL controllers' "
                        "surfaces (default: the one beside this file, or installed with it)")
    args = parser.parse_args()
    doc = read_json(args.json, "a JSON document", lambda d: True)
    traces = [read_json(p, "a trace of velmora-arena --trace", is_trace) for p in args.trace]
    surfaces = [read_json(p, "a surface of velmora-arena fll-surface", is_surface)
                for p in args.surface]
    try:
        write_report(doc, args.out, args.baseline, arena=args.arena, traces=traces,
                     surfaces=surfaces)
    except OSError as e:
        fail("cannot write the report into %s: %s" % (args.out, e))
    print(os.path.join(args.out, "index.html"))


if __name__ == "__main__":
    main()
