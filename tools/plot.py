#!/usr/bin/env python3
"""Draw one figure of a burdensim output table.

    plot.py OUTPUT [-o FIGURE.png] [--from GEN] [--title TEXT]

Panels: nucleotide diversity and Watterson's theta of both populations over time,
additive and recessive burden of both populations, the burden ratios of
population 1 to population 0, the population sizes, and the two derived-allele
frequency spectra of the histogram block. The split and the bottleneck of
population 1 are marked on every time axis.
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

COLOURS = ("#1f77b4", "#d62728")  # population 0, population 1
RATIO_COLOURS = ("#2ca02c", "#9467bd")  # additive, recessive


def mark_history(ax):
    """Shade the bottleneck and draw the split on a time axis."""
    ax.axvspan(*BOTTLENECK, color="0.85", zorder=0, lw=0)
    ax.axvline(SPLIT_GEN, color="0.5", lw=0.8, ls="--", zorder=0)


def time_panel(ax, gen, series, labels, title, ylabel, log=False, colours=COLOURS):
    """Plot several series against generation on one panel."""
    for values, label, colour in zip(series, labels, colours):
        ax.plot(gen, values, color=colour, lw=1.2, marker=".", ms=3, label=label)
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


def make_figure(out, title=None, start=None):
    """A matplotlib figure of `out` (a burdenresults.Output)."""
    stats = out.stats
    keep = np.ones(len(out), dtype=bool)
    if start is not None:
        keep = stats["absolute_gen"] >= start
    s = {c: v[keep] for c, v in stats.items()}
    gen = s["absolute_gen"]

    fig = plt.figure(figsize=(12, 13), layout="constrained")
    grid = fig.add_gridspec(4, 2)
    pops = ("population 0", "population 1")

    time_panel(fig.add_subplot(grid[0, 0]), gen, (s["pi0"], s["pi1"]), pops,
               r"nucleotide diversity $\pi$", "per bp")
    time_panel(fig.add_subplot(grid[0, 1]), gen, (s["theta0"], s["theta1"]), pops,
               r"Watterson's $\theta_W$", "per bp")
    time_panel(fig.add_subplot(grid[1, 0]), gen, (s["addburd0"], s["addburd1"]), pops,
               "additive burden", "per bp")
    time_panel(fig.add_subplot(grid[1, 1]), gen, (s["recburd0"], s["recburd11"]), pops,
               "recessive burden", "per bp")

    sub = burdenresults.Output(out.columns, s, out.hist)
    ax = fig.add_subplot(grid[2, 0])
    time_panel(ax, gen, (sub.burden_ratio("additive"), sub.burden_ratio("recessive")),
               ("additive", "recessive"), "burden ratio, population 1 / population 0",
               "ratio", colours=RATIO_COLOURS)
    ax.axhline(1.0, color="0.3", lw=0.8)

    time_panel(fig.add_subplot(grid[2, 1]), gen, (s["pop0"], s["pop1"]), pops,
               "population size", "chromosomes", log=True)

    spectrum_panel(fig.add_subplot(grid[3, :]), out.hist)

    heading = title if title is not None else ""
    params = parameters_text(s)
    if params:
        heading = heading + "\n" + params if heading else params
    heading += ("\n" if heading else "") + \
        "grey band: bottleneck of population 1 (generations 3880-4079); dashed line: the split"
    fig.suptitle(heading)
    return fig


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Draw one figure of a burdensim output table.")
    parser.add_argument("output", help="the output table written by burdensim")
    parser.add_argument("-o", "--figure",
                        help="the figure to write (default: OUTPUT with .png in place of its suffix)")
    parser.add_argument("--from", dest="start", type=int, default=None, metavar="GEN",
                        help="leave out the rows before generation GEN (e.g. 0 to hide the burn-in)")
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
    fig = make_figure(out, title=args.title, start=args.start)
    fig.savefig(figure, dpi=args.dpi)
    plt.close(fig)
    print(figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
