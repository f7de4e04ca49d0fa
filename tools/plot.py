#!/usr/bin/env python3
"""Draw one figure of a burdensim output table.

    plot.py OUTPUT [-o FIGURE.png] [--from GEN | --all] [--title TEXT]

Panels: nucleotide diversity and Watterson's theta of both populations over time,
additive and recessive burden of both populations, the burden ratios of
population 1 to population 0, the population sizes, and the two derived-allele
frequency spectra of the histogram block. The split and the bottleneck of
population 1 are marked on every time axis. By default the time axes run from
generation 3000, a little before the split, to the end; --all shows the burn-in too.
Each report holds until the next, so the series are drawn as steps. Rows made by
steps of more than one generation are shaded and drawn with open markers.
"""

import argparse
import os
import sys

try:
    import matplotlib
    matplotlib.use("Agg")  # files only, never a display
    import matplotlib.pyplot as plt
    import numpy as np
except ImportError as missing:
    sys.exit("plot.py: %s; install Debian's python3-numpy and python3-matplotlib and run it "
             "with /usr/bin/python3" % missing)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import burdenresults  # noqa: E402

# The demography every run shares: the split at the first step above generation
# 3879, and population 1 at 500 chromosomes in generations 3880 to 4079.
SPLIT_GEN = 3880
BOTTLENECK = (3880, 4080)
DEFAULT_START = 3000  # the default view: the split, the bottleneck and the recovery

COLOURS = ("#1f77b4", "#d62728")  # population 0, population 1
RATIO_COLOURS = ("#2ca02c", "#9467bd")  # additive, recessive
SPED_UP_COLOUR = "#fbe7b5"


def mark_history(ax):
    """Shade the bottleneck and draw the split on a time axis."""
    ax.axvspan(*BOTTLENECK, color="0.85", zorder=0, lw=0)
    ax.axvline(SPLIT_GEN, color="0.5", lw=0.8, ls="--", zorder=0)


def shown_spans(out, gen):
    """The sped-up stretches of `out` (see Output.sped_up_spans) cut to `gen`'s range."""
    return [(max(first, int(gen[0])), min(last, int(gen[-1])), k)
            for first, last, k in out.sped_up_spans() if last >= gen[0] and first <= gen[-1]]


def time_panel(ax, gen, series, labels, title, ylabel, log=False, colours=COLOURS,
               spans=(), sped=None):
    """Plot several series against generation on one panel, each report a step.

    `spans` are shaded as sped-up; rows where `sped` is true get open markers.
    """
    for first, last, _ in spans:
        ax.axvspan(first, last, color=SPED_UP_COLOUR, zorder=0, lw=0)
    if sped is None:
        sped = np.zeros(len(gen), dtype=bool)
    for values, label, colour in zip(series, labels, colours):
        ax.plot(gen, values, color=colour, lw=1.2, label=label, drawstyle="steps-post")
        ax.plot(gen[~sped], values[~sped], ls="", marker=".", ms=3, color=colour)
        ax.plot(gen[sped], values[sped], ls="", marker="o", ms=4, mfc="white", color=colour)
    mark_history(ax)
    # The marks must not widen the axis beyond the rows (a run may end before them).
    pad = max(1.0, 0.02 * float(gen[-1] - gen[0]))
    ax.set_xlim(gen[0] - pad, gen[-1] + pad)
    ax.set_title(title)
    ax.set_ylabel(ylabel)
    ax.set_xlabel("generation")
    if log:
        ax.set_yscale("log")
    else:
        ax.ticklabel_format(axis="y", style="sci", scilimits=(-2, 3))
    ax.legend(fontsize="small", frameon=False)


def spectrum_panel(ax, hist):
    """The two derived-allele frequency spectra, proportions of sites per bin."""
    ax.set_title("derived-allele frequency spectrum at the end of the run (bins of 0.01)")
    ax.set_xlabel("derived-allele frequency")
    ax.set_ylabel("proportion of segregating sites")
    if hist is None:
        ax.text(0.5, 0.5, "no histogram block (the run stopped early)",
                ha="center", va="center", transform=ax.transAxes)
        return
    edges = np.append(hist["lower"], hist["upper"][-1])
    drawn = False
    for pop, colour in zip(("pop0", "pop1"), COLOURS):
        values = hist[pop]
        if np.all(np.isnan(values)):
            continue
        ax.stairs(values, edges, color=colour, lw=1.2,
                  label="population %s" % pop[-1])
        drawn = True
    if not drawn:
        ax.text(0.5, 0.5, "no segregating sites in either population",
                ha="center", va="center", transform=ax.transAxes)
        return
    ax.set_yscale("log")
    # Most sites are rare: end the axis a little past the last occupied bin.
    occupied = np.nonzero(np.nan_to_num(hist["pop0"]) + np.nan_to_num(hist["pop1"]) > 0)[0]
    right = hist["upper"][occupied[-1]] if len(occupied) else 1.0
    ax.set_xlim(0, min(1.0, max(0.05, right * 1.1)))
    ax.legend(fontsize="small", frameon=False)


def parameters_text(stats):
    """One line naming the run's parameters, taken from its first row."""
    if len(stats["seed"]) == 0:
        return ""
    first = {c: stats[c][0] for c in burdenresults.PARAMETER_COLUMNS}
    return ("seed %d   MU %ge-8   S %g   H %g   LEN %d bp   burn-in %d/%d   speed-up %d/%d"
            % (first["seed"], first["mu"], first["s"], first["h"],
               first["locus_length_in_bp"], -first["burnin1"], -first["burnin2"],
               first["speedup1"], first["speedup2"]))


def view_start(gens, start=None, whole=False):
    """The first generation to draw, None for all: `start` if given, else DEFAULT_START,
    unless `whole` or no generation in `gens` reaches it (a run stopped early)."""
    if whole:
        return None
    if start is not None:
        return start
    return DEFAULT_START if np.any(np.asarray(gens) >= DEFAULT_START) else None


def make_figure(out, title=None, start=None):
    """A matplotlib figure of `out` (a burdenresults.Output) from generation `start` on
    (None: the whole run)."""
    stats = out.stats
    keep = np.ones(len(out), dtype=bool)
    if start is not None:
        keep = stats["absolute_gen"] >= start
    s = {c: v[keep] for c, v in stats.items()}
    gen = s["absolute_gen"]
    spans = shown_spans(out, gen)
    marks = dict(spans=spans, sped=out.step_speedup()[keep] > 1)
    sizes = {pop: out.represented_size(pop)[keep] for pop in ("pop0", "pop1")}

    fig = plt.figure(figsize=(12, 13), layout="constrained")
    grid = fig.add_gridspec(4, 2)
    pops = ("population 0", "population 1")

    time_panel(fig.add_subplot(grid[0, 0]), gen, (s["pi0"], s["pi1"]), pops,
               r"nucleotide diversity $\pi$", "per bp", **marks)
    time_panel(fig.add_subplot(grid[0, 1]), gen, (s["theta0"], s["theta1"]), pops,
               r"Watterson's $\theta_W$", "per bp", **marks)
    time_panel(fig.add_subplot(grid[1, 0]), gen, (s["addburd0"], s["addburd1"]), pops,
               "additive burden", "per bp", **marks)
    time_panel(fig.add_subplot(grid[1, 1]), gen, (s["recburd0"], s["recburd11"]), pops,
               "recessive burden", "per bp", **marks)

    sub = burdenresults.Output(out.columns, s, out.hist)
    ax = fig.add_subplot(grid[2, 0])
    time_panel(ax, gen, (sub.burden_ratio("additive"), sub.burden_ratio("recessive")),
               ("additive", "recessive"), "burden ratio, population 1 / population 0",
               "ratio", colours=RATIO_COLOURS, **marks)
    ax.axhline(1.0, color="0.3", lw=0.8)

    time_panel(fig.add_subplot(grid[2, 1]), gen, (sizes["pop0"], sizes["pop1"]), pops,
               "population size", "chromosomes", log=True, **marks)

    spectrum_panel(fig.add_subplot(grid[3, :]), out.hist)

    heading = title if title is not None else ""
    params = parameters_text(s)
    if params:
        heading = heading + "\n" + params if heading else params
    heading += ("\n" if heading else "") + \
        "grey band: bottleneck of population 1 (generations 3880-4079); dashed line: the split"
    if spans:
        heading += "\nyellow, open markers: rows of sped-up steps, " + "; ".join(
            "%d generations a step (sizes: scaled size \u00d7 %d)" % (k, k) for _, _, k in spans)
    fig.suptitle(heading)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Draw one figure of a burdensim output table.")
    parser.add_argument("output", help="the output table written by burdensim")
    parser.add_argument("-o", "--figure",
                        help="the figure to write (default: OUTPUT with .png in place of its suffix)")
    view = parser.add_mutually_exclusive_group()
    view.add_argument("--from", dest="start", type=int, default=None, metavar="GEN",
                      help="leave out the rows before generation GEN (default %d, a little "
                      "before the split)" % DEFAULT_START)
    view.add_argument("--all", action="store_true", help="the whole run, the burn-in too")
    parser.add_argument("--title", default=None, help="a title above the panels")
    parser.add_argument("--dpi", type=int, default=100,
                        help="pixels per inch of the figure (default 100: 1200 x 1300 pixels)")
    args = parser.parse_args(argv)

    figure = args.figure or os.path.splitext(args.output)[0] + ".png"
    try:
        out = burdenresults.read_output(args.output)
    except (OSError, burdenresults.OutputFormatError) as e:
        print("plot.py: %s" % e, file=sys.stderr)
        return 1
    if len(out) == 0 or (args.start is not None
                         and not np.any(out.stats["absolute_gen"] >= args.start)):
        print("plot.py: %s: no statistics rows to draw" % args.output, file=sys.stderr)
        return 1
    start = view_start(out.stats["absolute_gen"], args.start, args.all)
    fig = make_figure(out, title=args.title, start=start)
    fig.savefig(figure, dpi=args.dpi)
    plt.close(fig)
    print(figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
