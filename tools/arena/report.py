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
import matplotlib.patches  # noqa: E402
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


def write_report(doc, out_dir, baseline_mode=None, inspect=None):
    """Writes the charts and index.html into out_dir; inspect(name, figure), when given, sees
    every figure before it is saved. Returns the names of the charts."""
    check_document(doc)
    os.makedirs(out_dir, exist_ok=True)
    modes = doc["flags"]["modes"]
    if baseline_mode is not None and baseline_mode not in modes:
        fail("--baseline %s is none of the run's modes (%s)" % (baseline_mode, ", ".join(modes)))
    names = short_names(modes)
    metrics = read_metrics(doc)
    figures = Figures(out_dir, inspect)
    with plt.rc_context(STYLE_RC):
        body = header(doc, modes, names)
        if "points" in doc:
            body += report_sweep(figures, doc, modes, names, metrics)
        else:
            body += report_run(figures, doc, modes, names, metrics,
                               Baseline(doc, modes, baseline_mode))
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>velmora-arena report</title>\n%s\n</head><body>\n%s\n%s\n</body></html>\n"
            % (STYLE, "\n".join(b for b in body if b), PAGE_CHECK))
    with open(os.path.join(out_dir, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)
    return figures.written


def main():
    parser = argparse.ArgumentParser(
        description="Charts (PNG, PDF, SVG) and an index.html from the JSON of velmora-arena.")
    parser.add_argument("json", help="the arena's --json file (of one run or a merge)")
    parser.add_argument("out", help="folder for the charts and index.html")
    parser.add_argument("--baseline", help="the mode the forest plots pair every other against "
                        "(default: the run's baseline, or its first mode)")
    args = parser.parse_args()
    try:
        with open(args.json, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fail("cannot read %s: %s" % (args.json, e))
    try:
        write_report(doc, args.out, args.baseline)
    except OSError as e:
        fail("cannot write the report into %s: %s" % (args.out, e))
    print(os.path.join(args.out, "index.html"))


if __name__ == "__main__":
    main()
