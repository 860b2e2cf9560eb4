#!/usr/bin/python3
"""Turns the JSON of velmora-arena (--json) into PNG charts and an index.html that shows the
tables, the outliers and the charts. Run by hand after an arena run or a merge:

    tools/arena/report.py rows.json report/      # then open report/index.html

Needs Debian's python3-matplotlib. Everything is read from the JSON: the intervals come from its
summary, so the report shows the very numbers of the arena's table.
"""

import argparse
import html
import json
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import LinearSegmentedColormap  # noqa: E402

STATES = [("seconds_run", "Run"), ("seconds_get_health", "GetHealth"),
          ("seconds_goto_attack", "GotoAttack"), ("seconds_attack", "Attack"),
          ("seconds_idle", "Idle")]
# Counts drawn as histograms and over sweeps: the ones a reader compares first.
KEY_COUNTS = ["kills", "deaths", "health_packs", "shells", "distance", "seconds_off_field"]
FIELD_COLUMNS, FIELD_ROWS = 25, 19
DPI = 100


def fail(message):
    print("report.py: " + message, file=sys.stderr)
    sys.exit(1)


def points_of(doc):
    """The sweep points with their summaries; a run without a sweep is one point with none."""
    if "points" in doc:
        return doc["points"]
    return [{"parameters": {}, "summary": doc["summary"]}]


def point_name(point):
    params = point.get("parameters", {})
    return ", ".join("%s=%s" % (k, fmt_value(v)) for k, v in params.items()) or "all matches"


def fmt_value(v):
    return ("%.6g" % v) if isinstance(v, float) else str(v)


def fmt(value, decimals):
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    text = "%.*f" % (decimals, value)
    if text.startswith("-") and text.strip("-0.") == "":
        text = text[1:]
    return text


def cell(interval, decimals, expected_n, mark_zero=False):
    if interval["n"] == 0 or interval["mean"] is None:
        return "n/a"
    text = fmt(interval["mean"], decimals)
    if interval["half"] is not None:
        text += " ± " + fmt(interval["half"], decimals)
    if mark_zero and interval.get("excludes_zero"):
        text += " *"
    if interval["n"] != expected_n:
        text += " (n=%d)" % interval["n"]
    return text


def save(fig, out_dir, name):
    fig.savefig(os.path.join(out_dir, name), dpi=DPI)
    plt.close(fig)
    return name


def grid_of(count, columns):
    rows = max(1, math.ceil(count / columns))
    fig, axes = plt.subplots(rows, columns, figsize=(3.4 * columns, 2.7 * rows), squeeze=False)
    flat = [ax for row in axes for ax in row]
    for ax in flat[count:]:
        ax.set_visible(False)
    return fig, flat


def half_or_zero(interval):
    return interval["half"] if interval["half"] is not None else 0.0


def chart_means(summary, modes, metrics, out_dir, prefix):
    """Each count per mode: the mean as a bar with its 95 % interval."""
    fig, axes = grid_of(len(metrics), 5)
    colours = mode_colours(modes)
    for ax, metric in zip(axes, metrics):
        means, halves, shown = [], [], []
        for m in modes:
            iv = summary["modes"][m][metric["key"]]
            if iv["mean"] is None:
                continue
            shown.append(m)
            means.append(iv["mean"])
            halves.append(half_or_zero(iv))
        ax.bar(shown, means, yerr=halves, capsize=4, color=[colours[m] for m in shown])
        ax.set_title(metric["label"], fontsize=9)
        ax.tick_params(labelsize=8)
    fig.suptitle("Mean per match with its 95 % confidence interval")
    fig.tight_layout()
    return save(fig, out_dir, prefix + "means.png")


def chart_forest(summary, metrics, out_dir, prefix):
    """The paired differences per seed: one row per pair of modes, with 0 marked."""
    pairs = list(summary["paired"].keys())
    if not pairs:
        return None
    fig, axes = grid_of(len(metrics), 5)
    for ax, metric in zip(axes, metrics):
        ys, means, halves, colours = [], [], [], []
        for i, pair in enumerate(pairs):
            iv = summary["paired"][pair][metric["key"]]
            if iv["mean"] is None:
                continue
            ys.append(i)
            means.append(iv["mean"])
            halves.append(half_or_zero(iv))
            colours.append("tab:red" if iv.get("excludes_zero") else "tab:gray")
        for y, mean, half, colour in zip(ys, means, halves, colours):
            ax.errorbar(mean, y, xerr=half, fmt="o", color=colour, capsize=4)
        ax.axvline(0.0, color="black", linewidth=0.8)
        ax.set_yticks(range(len(pairs)))
        ax.set_yticklabels(pairs, fontsize=8)
        ax.set_ylim(-0.5, len(pairs) - 0.5)
        ax.invert_yaxis()
        ax.set_title(metric["label"], fontsize=9)
        ax.tick_params(axis="x", labelsize=8)
    fig.suptitle("Paired difference per seed with its 95 % interval (red: excludes 0)")
    fig.tight_layout()
    return save(fig, out_dir, prefix + "paired.png")


def chart_histograms(rows, modes, metrics, out_dir, prefix):
    """How each count spreads over the matches, per mode."""
    keys = [m for m in metrics if m["key"] in KEY_COUNTS]
    fig, axes = grid_of(len(keys), 3)
    colours = mode_colours(modes)
    for ax, metric in zip(axes, keys):
        for m in modes:
            values = [r[metric["key"]] for r in rows
                      if r["mode"] == m and r[metric["key"]] is not None]
            if values:
                ax.hist(values, bins=20, histtype="step", linewidth=1.5, label=m,
                        color=colours[m])
        ax.set_title(metric["label"], fontsize=9)
        ax.set_ylabel("matches", fontsize=8)
        ax.tick_params(labelsize=8)
        ax.legend(fontsize=7)
    fig.suptitle("Histograms per mode")
    fig.tight_layout()
    return save(fig, out_dir, prefix + "histograms.png")


def chart_states(summary, modes, out_dir, prefix):
    """Mean seconds in each state of the fuzzy machine, stacked per mode."""
    fig, ax = plt.subplots(figsize=(7, 3.6))
    bottoms = [0.0] * len(modes)
    for key, label in STATES:
        values = [summary["modes"][m][key]["mean"] or 0.0 for m in modes]
        ax.bar(modes, values, bottom=bottoms, label=label)
        bottoms = [b + v for b, v in zip(bottoms, values)]
    ax.set_ylabel("seconds per match")
    ax.set_title("Time in each state (mean per match)")
    ax.legend(fontsize=8, loc="center left", bbox_to_anchor=(1.0, 0.5))
    fig.tight_layout()
    return save(fig, out_dir, prefix + "states.png")


HEAT = LinearSegmentedColormap.from_list("heat", ["#ffffff", "#ffd000", "#e03000", "#600000"])


def chart_heat(heat_maps, modes, out_dir, prefix):
    """Where the good tank died and where it destroyed enemies, per 32-pixel cell of the field."""
    fig, axes = plt.subplots(len(modes), 2, figsize=(10, 3.9 * len(modes)), squeeze=False)
    for row, m in enumerate(modes):
        for col, what in enumerate(["deaths", "kills"]):
            ax = axes[row][col]
            data = heat_maps[what][m]
            peak = max(max(line) for line in data["cells"])
            # An empty map stays white rather than taking the middle of the scale.
            image = ax.imshow(data["cells"], cmap=HEAT, interpolation="nearest", vmin=0,
                              vmax=max(1, peak), extent=(0, FIELD_COLUMNS, FIELD_ROWS, 0))
            total = sum(map(sum, data["cells"]))
            ax.set_title("%s: %s (%d on the field, %d outside)"
                         % (m, what, total, data["outside"]), fontsize=9)
            ax.set_xticks(range(0, FIELD_COLUMNS + 1, 5))
            ax.set_yticks(range(0, FIELD_ROWS + 1, 5))
            ax.tick_params(labelsize=7)
            fig.colorbar(image, ax=ax, fraction=0.035)
    fig.suptitle("Heat maps over the 25 x 19 cells of the field")
    fig.tight_layout()
    return save(fig, out_dir, prefix + "heat_maps.png")


def chart_sweep(doc, axis, modes, metrics, out_dir):
    """A line per mode over one swept value, with interval bands; one row of panels for each
    combination of the other swept values."""
    sweep = doc["flags"]["sweep"]
    others = [a["name"] for a in sweep if a["name"] != axis["name"]]
    groups = {}
    for point in doc["points"]:
        params = point["parameters"]
        key = tuple(params[o] for o in others)
        groups.setdefault(key, []).append(point)
    keys = [m for m in metrics if m["key"] in KEY_COUNTS]
    colours = mode_colours(modes)
    fig, axes = plt.subplots(len(groups), len(keys), figsize=(3.3 * len(keys), 2.8 * len(groups)),
                             squeeze=False)
    for row, (group, points) in enumerate(groups.items()):
        points = sorted(points, key=lambda p: p["parameters"][axis["name"]])
        xs = [p["parameters"][axis["name"]] for p in points]
        for col, metric in enumerate(keys):
            ax = axes[row][col]
            for m in modes:
                ivs = [p["summary"]["modes"][m][metric["key"]] for p in points]
                mean = [iv["mean"] if iv["mean"] is not None else float("nan") for iv in ivs]
                half = [half_or_zero(iv) for iv in ivs]
                ax.plot(xs, mean, marker="o", markersize=3, label=m, color=colours[m])
                ax.fill_between(xs, [a - b for a, b in zip(mean, half)],
                                [a + b for a, b in zip(mean, half)], alpha=0.2,
                                color=colours[m])
            title = metric["label"]
            if others:
                title += "\n" + ", ".join("%s=%s" % (o, fmt_value(v))
                                          for o, v in zip(others, group))
            ax.set_title(title, fontsize=8)
            ax.set_xlabel(axis["name"], fontsize=8)
            ax.tick_params(labelsize=7)
            if row == 0 and col == 0:
                ax.legend(fontsize=7)
    fig.suptitle("Over %s: mean per match with its 95 %% interval" % axis["name"])
    fig.tight_layout()
    return save(fig, out_dir, "sweep_%s.png" % safe_name(axis["name"]))


def safe_name(text):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in text)


def mode_colours(modes):
    palette = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    return {m: palette[i % len(palette)] for i, m in enumerate(modes)}


def html_table(headers, rows):
    out = ["<table>", "<tr>" + "".join("<th>%s</th>" % html.escape(h) for h in headers) + "</tr>"]
    for row in rows:
        out.append("<tr>" + "".join("<td>%s</td>" % html.escape(c) for c in row) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def summary_tables(summary, modes, metrics, matches):
    parts = ["<h3>Mean per match ± half-width of its 95 % confidence interval</h3>",
             html_table([""] + modes,
                        [[m["label"]] + [cell(summary["modes"][mode][m["key"]], m["decimals"],
                                              matches) for mode in modes] for m in metrics])]
    pairs = list(summary["paired"].keys())
    if pairs:
        parts.append("<h3>Paired difference per seed; * marks an interval that excludes 0</h3>")
        parts.append(html_table([""] + pairs,
                                [[m["label"]] + [cell(summary["paired"][p][m["key"]],
                                                      m["decimals"], matches, True)
                                                 for p in pairs] for m in metrics]))
    outliers = summary.get("outliers", [])
    if outliers:
        parts.append("<h3>Outliers, with the command that replays each</h3>")
        parts.append(html_table(["mode", "why", "seed", "what", "replay"],
                                [[o["mode"], o["why"].replace("_", " "), str(o["seed"]),
                                  o["what"], o["watch"]] for o in outliers]))
    return "\n".join(parts)


def figure(name, caption):
    return ('<figure><img src="%s" alt="%s"><figcaption>%s</figcaption></figure>'
            % (html.escape(name), html.escape(caption), html.escape(caption)))


# The page checks its own images once loaded and says so at the top: a chart that is missing or
# broken shows at once, and a headless browser can read the verdict from the page.
IMAGE_CHECK = """<script>
window.addEventListener('load', function () {
  var images = Array.prototype.slice.call(document.images);
  var broken = images.filter(function (i) { return !(i.complete && i.naturalWidth > 0); });
  var p = document.getElementById('image-check');
  p.dataset.loaded = images.length - broken.length;
  p.dataset.total = images.length;
  p.textContent = broken.length === 0
      ? 'All ' + images.length + ' charts loaded.'
      : broken.length + ' of ' + images.length + ' charts did not load: ' +
        broken.map(function (i) { return i.getAttribute('src'); }).join(', ');
  p.className = broken.length === 0 ? 'ok' : 'broken';
});
</script>"""

STYLE = """<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.85em; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; white-space: nowrap; }
th { background: #eee; }
figure { margin: 1em 0; }
img { max-width: 100%; border: 1px solid #ddd; }
code { background: #f4f4f4; padding: 2px 4px; }
#image-check.ok { color: #070; } #image-check.broken { color: #b00; font-weight: bold; }
</style>"""


def write_report(doc, out_dir):
    for key in ("flags", "matches", "metrics"):
        if key not in doc:
            fail("the JSON has no \"%s\": is it the output of velmora-arena --json?" % key)
    os.makedirs(out_dir, exist_ok=True)
    flags = doc["flags"]
    modes = flags["modes"]
    metrics = doc["metrics"]
    points = points_of(doc)
    body = ["<h1>velmora-arena report</h1>",
            '<p id="image-check">Checking the charts…</p>',
            "<p>Program version <code>%s</code>; run <code>%s</code></p>"
            % (html.escape(doc.get("version", "unknown")), html.escape(doc.get("command", ""))),
            "<p>%d matches per mode and point; %d rows.</p>"
            % (flags["matches"], len(doc["matches"]))]
    sweep = flags.get("sweep", [])
    if sweep:
        body.append("<h2>Sweep</h2>")
        for axis in sweep:
            name = chart_sweep(doc, axis, modes, metrics, out_dir)
            body.append(figure(name, "Counts over %s, a line per mode with its 95 %% band"
                               % axis["name"]))
    for i, point in enumerate(points):
        prefix = "point%d_" % (i + 1) if len(points) > 1 else ""
        summary = point["summary"]
        rows = [r for r in doc["matches"]
                if r.get("parameters", {}) == point.get("parameters", {})]
        title = point_name(point) if sweep else "Results"
        body.append("<h2>%s</h2>" % html.escape(title))
        body.append(summary_tables(summary, modes, metrics, flags["matches"]))
        body.append(figure(chart_means(summary, modes, metrics, out_dir, prefix),
                           "Each count per mode with its 95 % interval"))
        forest = chart_forest(summary, metrics, out_dir, prefix)
        if forest:
            body.append(figure(forest, "Paired differences per seed (forest plot)"))
        body.append(figure(chart_histograms(rows, modes, metrics, out_dir, prefix),
                           "Histograms of the counts per mode"))
        body.append(figure(chart_states(summary, modes, out_dir, prefix),
                           "Time in each state, stacked per mode"))
        body.append(figure(chart_heat(summary["heat_maps"], modes, out_dir, prefix),
                           "Where the good tank died and where it destroyed enemies"))
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>velmora-arena report</title>\n%s\n</head><body>\n%s\n%s\n</body></html>\n"
            % (STYLE, "\n".join(body), IMAGE_CHECK))
    with open(os.path.join(out_dir, "index.html"), "w", encoding="utf-8") as f:
        f.write(page)


def main():
    parser = argparse.ArgumentParser(
        description="Charts and an index.html from the JSON of velmora-arena --json.")
    parser.add_argument("json", help="the arena's --json file (of one run or a merge)")
    parser.add_argument("out", help="folder for the PNG charts and index.html")
    args = parser.parse_args()
    try:
        with open(args.json, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        fail("cannot read %s: %s" % (args.json, e))
    write_report(doc, args.out)
    print(os.path.join(args.out, "index.html"))


if __name__ == "__main__":
    main()
