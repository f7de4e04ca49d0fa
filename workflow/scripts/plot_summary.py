#!/usr/bin/env python3
"""Plot summary tables made by summarise.py.

    plot_summary.py -o FIGURE.png SUMMARY.tsv           one parameter set
    plot_summary.py --compare -o FIGURE.png ALL.tsv     the sets of a sweep side by side

A summary of the classes, sfs or sample tables of one set draws as plot.py draws those
tables, a column of panels per population: segregating sites, pi and load of each
class of 2N|s| over time; the sample's frequency spectrum at the last generation; the
sample's pi, theta_W and derived alleles per genome over time.

As in plot.py, the time axes start at generation 3000, a little before the split
(--from GEN to start elsewhere, --all for the whole run).

Each panel shows the mean over the replicates as a line and its 95% t-interval
(NAME_lo to NAME_hi, see summarise.py) as a band; with one replicate there is no band.
Each report holds until the next, so the lines are drawn as steps.
"""

import argparse
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import matplotlib.ticker
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import burdenresults as br  # noqa: E402
import plot  # noqa: E402
from summarise import read_summary, summary_kind, summary_populations  # noqa: E402


def panels(populations):
    """The panels of a summary of `populations` column groups: (title, unit, statistics)."""
    def group(name):
        return tuple(br.column_name(name, j) for j in range(populations))
    out = [(r"nucleotide diversity $\pi$", "per bp", group("pi")),
           (r"Watterson's $\theta_W$", "per bp", group("theta")),
           ("additive burden", "per bp", group("addburd")),
           ("recessive burden", "per bp", group("recburd"))]
    if populations >= 2:
        out += [("additive burden ratio, population 1 / population 0", "ratio", ("addratio",)),
                ("recessive burden ratio, population 1 / population 0", "ratio", ("recratio",))]
    return out


def band(ax, gen, table, stat, colour, label, steps=True, alpha=0.25):
    ax.fill_between(gen, table[stat + "_lo"], table[stat + "_hi"], color=colour,
                    alpha=alpha, lw=0, step="post" if steps else None)
    ax.plot(gen, table[stat + "_mean"], color=colour, lw=1.2, label=label,
            drawstyle="steps-post" if steps else "default", marker=None if steps else ".")


def band_text(replicates):
    """What the line and band of a figure are, for replicate counts `replicates`."""
    counts = sorted(set(int(r) for r in replicates))
    if counts == [1]:
        return "line: the single replicate; no interval with 1 replicate"
    many = "%d replicates" % counts[0] if len(counts) == 1 else \
        "%s replicates" % "/".join(str(c) for c in counts)
    return "line: mean; band: mean \u00b1 95%% t-interval, %s" % many


def finish(ax, gen, title, ylabel, ratio):
    plot.mark_history(ax)
    pad = max(1.0, 0.02 * float(gen[-1] - gen[0]))
    ax.set_xlim(gen[0] - pad, gen[-1] + pad)
    if ratio:
        ax.axhline(1.0, color="0.3", lw=0.8)
    else:
        ax.ticklabel_format(axis="y", style="sci", scilimits=(-2, 3))
    ax.set_title(title, fontsize="medium")
    ax.set_ylabel(ylabel)
    ax.set_xlabel("generation")
    ax.legend(fontsize="small", frameon=False)


def one_set(table, figure):
    gen = table["absolute_gen"]
    n = summary_populations(list(table))
    fig, axes = plt.subplots(3, 2, figsize=(12, 11), layout="constrained")
    for ax, (title, ylabel, stats) in zip(axes.flat, panels(n)):
        if ylabel != "ratio":
            for j, stat in enumerate(stats):
                band(ax, gen, table, stat, plot.colour(j), "population %d" % j)
        else:
            band(ax, gen, table, stats[0], plot.RATIO_COLOURS[0], "mean and 95% t-interval")
        finish(ax, gen, title, ylabel, ylabel == "ratio")
    for ax in axes.flat[len(panels(n)):]:
        ax.axis("off")
    fig.suptitle("parameter set %s (%s)" % (table["set"][0], band_text(table["replicates"])))
    fig.savefig(figure, dpi=100)
    plt.close(fig)


def compare(table, figure):
    names = list(dict.fromkeys(table["set"]))
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    fig, axes = plt.subplots(2, 2, figsize=(12, 8), layout="constrained")
    chosen = (("pi1", r"nucleotide diversity $\pi$ of population 1", "per bp"),
              ("addburd1", "additive burden of population 1", "per bp"),
              ("addratio", "additive burden ratio, population 1 / population 0", "ratio"),
              ("recratio", "recessive burden ratio, population 1 / population 0", "ratio"))
    for ax, (stat, title, ylabel) in zip(axes.flat, chosen):
        for k, name in enumerate(names):
            rows = table["set"] == name
            sub = {c: v[rows] for c, v in table.items()}
            band(ax, sub["absolute_gen"], sub, stat, colours[k % len(colours)], name)
        gen = table["absolute_gen"]
        finish(ax, np.array([gen.min(), gen.max()]), title, ylabel, ylabel == "ratio")
    fig.suptitle("the parameter sets of the sweep (%s)" % band_text(table["replicates"]))
    fig.savefig(figure, dpi=100)
    plt.close(fig)


TABLE_PANELS = {
    "classes": plot.CLASS_PANELS,
    "sfs": (("expected_sites", "sample frequency spectrum", "expected sites"),),
    "sample": plot.SAMPLE_PANELS,
    "burden": (("additive_burden", "additive burden against each other population", "per bp"),
               ("recessive_burden", "recessive burden against each other population", "per bp")),
}


def table_figure(table, kind, figure):
    """The summary of the `kind` tables of one set, a column of panels per population and a
    line per class of 2N|s| (one line without classes); the counts of the spectrum on the
    x axis, generations elsewhere."""
    pops = list(dict.fromkeys(table["population"].tolist()))
    by_class = "class" in table
    lines = list(zip(br.EFFECT_CLASSES, plot.CLASS_LABELS, plot.CLASS_COLOURS)) if by_class \
        else [(None, "mean and 95% t-interval", None)]
    if kind == "burden":  # a line per other population
        lines = [(("against", q), "against %s" % q, plot.colour(k)) for k, q in enumerate(pops)]
    panels = TABLE_PANELS[kind]
    fig = plt.figure(figsize=(6 * max(2, len(pops)), 1 + 3.3 * len(panels)), layout="constrained")
    grid = plot.panel_grid(fig, len(panels), len(pops), by_class)
    last = table["generation"].max()
    for j, pop in enumerate(pops):
        for i, (stat, name, unit) in enumerate(panels):
            ax = fig.add_subplot(grid[i, j])
            for cls, label, colour in lines:
                rows = table["population"] == pop
                if isinstance(cls, tuple):
                    rows &= table[cls[0]] == cls[1]
                    if not np.any(rows):
                        continue
                elif cls is not None:
                    rows &= table["class"] == cls
                if kind == "sfs":
                    rows &= table["generation"] == last
                sub = {c: v[rows] for c, v in table.items()}
                x = sub["count"] if kind == "sfs" else sub["generation"]
                band(ax, x, sub, stat, colour or plot.colour(j), label,
                     steps=kind != "sfs", alpha=0.12 if by_class else 0.25)
            title = "%s, %s" % (name, pop)
            if kind == "sfs":
                ax.set_title(title + ", generation %d" % last, fontsize="medium")
                ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
                ax.set_xlabel("derived copies i in the sample")
                ax.set_ylabel(unit)
                ax.legend(fontsize="small", frameon=False)
            else:
                gen = table["generation"]
                finish(ax, np.array([gen.min(), gen.max()]), title, unit, False)
            if by_class:
                ax.get_legend().remove()  # the figure's legend of the classes stands below
            if kind == "sfs":
                # One log range for every population, fitted to the means (an interval of a
                # few replicates may reach far above them, or to 0), so they compare by eye.
                shown = table["generation"] == last
                means = table[stat + "_mean"][shown]
                bottom = plot.log_floor(means)
                if bottom is not None:
                    top = np.nanmax(np.where(means > 0, means, np.nan))
                    ax.set_yscale("log")
                    ax.set_ylim(bottom, top * 2)
                continue
            shown = table["population"] == pop
            bottom = plot.log_floor(table[stat + "_mean"][shown])
            if by_class and bottom is not None:
                # Classes span orders of magnitude; an interval reaching 0 ends at the floor.
                ax.set_yscale("log")
                ax.set_ylim(bottom=bottom)
    fig.suptitle("parameter set %s, its %s tables (%s)"
                 % (table["set"][0], kind, band_text(table["replicates"])))
    fig.savefig(figure, dpi=100)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("summary")
    parser.add_argument("-o", "--figure", required=True)
    parser.add_argument("--compare", action="store_true",
                        help="the summary holds several sets: draw them side by side")
    view = parser.add_mutually_exclusive_group()
    view.add_argument("--from", dest="start", type=int, default=None, metavar="GEN",
                      help="leave out the generations before GEN (default %d)"
                      % plot.DEFAULT_START)
    view.add_argument("--all", action="store_true", help="the whole run, the burn-in too")
    args = parser.parse_args(argv)
    table = read_summary(args.summary)
    kind = summary_kind(list(table))
    if len(table["set"]) == 0:
        raise SystemExit("plot_summary.py: %s: no rows" % args.summary)
    gen = table["absolute_gen" if kind is None else "generation"]
    start = plot.view_start(gen, args.start, args.all) if kind != "sfs" else None
    if start is not None:
        rows = gen >= start
        if not np.any(rows):
            raise SystemExit("plot_summary.py: %s: no rows from generation %d on"
                             % (args.summary, start))
        table = {c: v[rows] for c, v in table.items()}
    if kind is not None:
        table_figure(table, kind, args.figure)
    else:
        (compare if args.compare else one_set)(table, args.figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
