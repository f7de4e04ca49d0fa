#!/usr/bin/env python3
"""Draw one figure of a burdensim output table, or of the tables beside it.

    plot.py OUTPUT [-o FIGURE.png] [--from GEN | --all] [--title TEXT] [--classes | --sample | --genomes]

Panels: nucleotide diversity and Watterson's theta of every population over time,
additive and recessive burden of every population, burden ratios, the population
sizes, and the derived-allele frequency spectra of the histogram block. Populations
are named as the provenance record names them, and the model's own events (splits,
foundings, pulses, size changes; none without a record) are marked on every time
axis; a population's line before it comes into being (when its columns show its
ancestor's) is drawn faint. By default the time axes run from generation 3000, a
little before the split of the built-in models, to the end; --all shows the burn-in too.
Each report holds until the next, so the series are drawn as steps. Rows made by
steps of more than one generation are shaded and drawn with open markers.

--classes draws OUTPUT.classes.tsv instead (a run with --dfe): segregating sites,
pi and load of each class of 2N|s| over time, a column of panels per population.
--sample draws OUTPUT.sfs.tsv and OUTPUT.sample.tsv (a run with --sample N): the
sample's frequency spectrum at the last generation, with theta/i when every site is
neutral, and its pi, theta_W and derived alleles per genome over time.
--genomes draws OUTPUT.individuals.tsv (a run with --genomes N): the distribution over the
sampled individuals of their deleterious heterozygous and homozygous sites, per population.
"""

import argparse
import os
import sys

try:
    import matplotlib
    matplotlib.use("Agg")  # files only, never a display
    import matplotlib.lines
    import matplotlib.pyplot as plt
    import matplotlib.ticker
    import numpy as np
except ImportError as missing:
    sys.exit("plot.py: %s; install Debian's python3-numpy and python3-matplotlib and run it "
             "with /usr/bin/python3" % missing)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import burdenresults  # noqa: E402

DEFAULT_START = 3000  # the default view of the built-in models: the split and what follows

# Population 0, 1, ... (then again from the start).
COLOURS = ("#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b", "#e377c2", "#17becf")
RATIO_COLOURS = ("#2ca02c", "#9467bd")  # additive, recessive
SPED_UP_COLOUR = "#fbe7b5"
FAINT = 0.25  # the opacity of a population's line before it comes into being

# How each kind of event of the record is marked on a time axis.
EVENT_STYLES = {"split": "--", "founding": "--", "pulse": ":", "size_change": "-."}
EVENT_NAMES = (("--", "splits and foundings"), (":", "pulses"), ("-.", "size changes"))


def colour(j):
    """The colour of population j."""
    return COLOURS[j % len(COLOURS)]


def mark_history(ax, events=()):
    """Draw the model's events (the provenance record's, see burdenresults.Output.events) on
    a time axis: a vertical line at the first generation each acts on."""
    for e in events:
        ax.axvline(e["generation"], color="0.5", lw=0.8, ls=EVENT_STYLES.get(e.get("kind"), "-"),
                   zorder=0)


def events_text(events):
    """What the event lines of the panels mean, or "" without events."""
    styles = {EVENT_STYLES.get(e.get("kind"), "-") for e in events}
    named = ["%s line: %s" % ({"--": "dashed", ":": "dotted", "-.": "dash-dotted"}[ls], what)
             for ls, what in EVENT_NAMES if ls in styles]
    return ("model events (%d): " % len(events) + "; ".join(named)) if named else ""


def shown_spans(out, gen):
    """The sped-up stretches of `out` (see Output.sped_up_spans) cut to `gen`'s range."""
    return [(max(first, int(gen[0])), min(last, int(gen[-1])), k)
            for first, last, k in out.sped_up_spans() if last >= gen[0] and first <= gen[-1]]


def time_panel(ax, gen, series, labels, title, ylabel, log=False, colours=COLOURS,
               spans=(), sped=None, events=(), before=None):
    """Plot several series against generation on one panel, each report a step.

    `spans` are shaded as sped-up; rows where `sped` is true get open markers; `events`
    are marked; where before[i] (one mask per series) is true the series is drawn faint
    (a population not yet in being, its columns showing its ancestor's line).
    """
    for first, last, _ in spans:
        ax.axvspan(first, last, color=SPED_UP_COLOUR, zorder=0, lw=0)
    if sped is None:
        sped = np.zeros(len(gen), dtype=bool)
    for i, (values, label, c) in enumerate(zip(series, labels, colours)):
        faint = before[i] if before is not None else np.zeros(len(gen), dtype=bool)
        values = np.asarray(values, dtype=float)
        if np.any(faint):
            # The faint stretch runs up to the first row in being, so the steps join.
            upto = np.where(faint | np.concatenate(([False], faint[:-1])), values, np.nan)
            ax.plot(gen, upto, color=c, lw=1.0, alpha=FAINT, drawstyle="steps-post")
            values = np.where(faint, np.nan, values)
        ax.plot(gen, values, color=c, lw=1.2, label=label, drawstyle="steps-post")
        ax.plot(gen[~sped], values[~sped], ls="", marker=".", ms=3, color=c)
        ax.plot(gen[sped], values[sped], ls="", marker="o", ms=4, mfc="white", color=c)
    mark_history(ax, events)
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


def spectrum_panel(ax, hist, names):
    """The derived-allele frequency spectra of the populations `names`, proportions of sites
    per bin."""
    ax.set_title("derived-allele frequency spectrum at the end of the run (bins of 0.01)")
    ax.set_xlabel("derived-allele frequency")
    ax.set_ylabel("proportion of segregating sites")
    if hist is None:
        ax.text(0.5, 0.5, "no histogram block (the run stopped early)",
                ha="center", va="center", transform=ax.transAxes)
        return
    edges = np.append(hist["lower"], hist["upper"][-1])
    drawn = False
    for j, name in enumerate(names):
        values = hist["pop%d" % j]
        if np.all(np.isnan(values)):
            continue
        ax.stairs(values, edges, color=colour(j), lw=1.2, label=name)
        drawn = True
    if not drawn:
        ax.text(0.5, 0.5, "no segregating sites in any population",
                ha="center", va="center", transform=ax.transAxes)
        return
    ax.set_yscale("log")
    # Most sites are rare: end the axis a little past the last occupied bin.
    occupied = np.nonzero(sum(np.nan_to_num(hist["pop%d" % j]) for j in range(len(names))) > 0)[0]
    right = hist["upper"][occupied[-1]] if len(occupied) else 1.0
    ax.set_xlim(0, min(1.0, max(0.05, right * 1.1)))
    ax.legend(fontsize="small", frameon=False)


def dfe_of(out):
    """The distribution of fitness effects of a run with --dfe other than `fixed` (from its
    provenance record), or None."""
    if out is None or not out.option_given("--dfe"):
        return None
    dist = (out.provenance or {}).get("parameters", {}).get("dfe", "?")
    return None if dist == "fixed" else dist


def model_text(out):
    """The run's model as its provenance record names it, or ""."""
    model = (out.provenance or {}).get("model") if out is not None else None
    if not isinstance(model, dict):
        return ""
    if model.get("demes_file"):
        return "model %s" % os.path.basename(str(model["demes_file"]))
    return "model %s" % model.get("name", "?")


def parameters_text(stats, out=None):
    """One line naming the run's parameters, taken from its first row (and the model and
    distribution of fitness effects from the provenance record of `out`, when it has one)."""
    if len(stats["seed"]) == 0:
        return ""
    first = {c: stats[c][0] for c in burdenresults.PARAMETER_COLUMNS}
    dist = dfe_of(out)
    effect = "DFE %s" % dist if dist else "S %g" % first["s"]
    text = ("seed %d   MU %ge-8   %s   H %g   LEN %d bp   burn-in %d/%d   speed-up %d/%d"
            % (first["seed"], first["mu"], effect, first["h"],
               first["locus_length_in_bp"], -first["burnin1"], -first["burnin2"],
               first["speedup1"], first["speedup2"]))
    model = model_text(out)
    return text + ("\n" + model if model else "")


def view_start(gens, start=None, whole=False):
    """The first generation to draw, None for all: `start` if given, else DEFAULT_START,
    unless `whole` or no generation in `gens` reaches it (a run stopped early)."""
    if whole:
        return None
    if start is not None:
        return start
    return DEFAULT_START if np.any(np.asarray(gens) >= DEFAULT_START) else None


def ratio_series(out, keep):
    """The burden-ratio panel's series, labels and colours: with two populations the main
    table's additive and recessive ratio of population 1 to 0 (each measured against the
    other); with more, each population's additive burden against the first over the first's
    against it, from the burden table of every pair (the main table pairs them unevenly)."""
    names = out.populations
    if len(names) == 2 or out.burden is None:
        return ((out.burden_ratio("additive")[keep], out.burden_ratio("recessive")[keep]),
                ("additive", "recessive"), RATIO_COLOURS,
                "burden ratio, %s / %s" % (names[1], names[0]))
    gen = out.stats["absolute_gen"][keep]
    series = []
    for name in names[1:]:
        g, ratio = out.pair_ratio("additive", name, names[0])
        values = np.full(len(gen), np.nan)
        inside = np.isin(g, gen)
        values[np.searchsorted(gen, g[inside])] = ratio[inside]
        series.append(values)
    return (series, names[1:], [colour(j) for j in range(1, len(names))],
            "additive burden ratio against %s, pair by pair: B(X vs %s) / B(%s vs X)"
            % (names[0], names[0], names[0]))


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
    names = out.populations
    n = len(names)
    before = [~out.exists(j, gen) for j in range(n)]
    marks = dict(spans=spans, sped=out.step_speedup()[keep] > 1, events=out.events)
    pops = dict(colours=[colour(j) for j in range(n)], before=before, **marks)

    def group(name):
        return [s[burdenresults.column_name(name, j)] for j in range(n)]

    fig = plt.figure(figsize=(12, 13), layout="constrained")
    grid = fig.add_gridspec(4, 2)
    time_panel(fig.add_subplot(grid[0, 0]), gen, group("pi"), names,
               r"nucleotide diversity $\pi$", "per bp", **pops)
    time_panel(fig.add_subplot(grid[0, 1]), gen, group("theta"), names,
               r"Watterson's $\theta_W$", "per bp", **pops)
    time_panel(fig.add_subplot(grid[1, 0]), gen, group("addburd"), names,
               "additive burden (the main table's pairing)", "per bp", **pops)
    time_panel(fig.add_subplot(grid[1, 1]), gen, group("recburd"), names,
               "recessive burden (the main table's pairing)", "per bp", **pops)

    ax = fig.add_subplot(grid[2, 0])
    if n >= 2:
        series, labels, colours, heading = ratio_series(out, keep)
        time_panel(ax, gen, series, labels, heading, "ratio", colours=colours, **marks)
        ax.axhline(1.0, color="0.3", lw=0.8)
    else:
        ax.set_title("burden ratio")
        ax.text(0.5, 0.5, "one population: no ratio", ha="center", va="center",
                transform=ax.transAxes)

    sizes = [out.represented_size("pop%d" % j)[keep] for j in range(n)]
    time_panel(fig.add_subplot(grid[2, 1]), gen, sizes, names,
               "population size", "chromosomes", log=True, **pops)

    spectrum_panel(fig.add_subplot(grid[3, :]), out.hist, names)

    fig.suptitle(heading_text(title, parameters_text(s, out), spans, events=out.events))
    return fig


def heading_text(title, params, spans, extra=(), sizes=True, events=()):
    """The lines above the panels: the title, the parameters, the lines of `extra`, and
    what the event lines, the faint lines and the sped-up stretches `spans` mean."""
    lines = [text for text in (title, params) if text] + list(extra)
    marked = events_text(events)
    if marked:
        lines.append(marked + "; faint: a population before it comes into being")
    if spans:
        lines.append("yellow, open markers: rows of sped-up steps, " + "; ".join(
            "%d generations a step" % k + (" (sizes: scaled size \u00d7 %d)" % k if sizes else "")
            for _, _, k in spans))
    return "\n".join(lines)


# The classes of 2N|s| as burdenresults lists them, and how the figures show them.
CLASS_LABELS = ("2N|s| < 1", "2N|s| 1-10", "2N|s| 10-100", "2N|s| \u2265 100", "neutral (s = 0)",
                "beneficial (s > 0)", "all sites")
CLASS_COLOURS = ("#35b779", "#31688e", "#e2a000", "#b2182b", "0.6", "#7b3294", "black")

CLASS_PANELS = (("segregating_sites", "segregating sites", "per bp"),
                ("pi", r"nucleotide diversity $\pi$", "per bp"),
                ("load", "load", "per bp"))
SAMPLE_PANELS = (("pi", r"sample $\pi$", "per bp"),
                 ("theta_w", r"sample Watterson's $\theta_W$", "per bp"),
                 ("derived_per_genome", "derived alleles per sampled diploid genome", "alleles"))


def table_series(table, column, population, start):
    """The generations from `start` on (None: all) that have rows of `population` in
    `table`, and `column` there for each class (one series if the table has none);
    a class without a row at a generation (a run stopped within it) is NaN there."""
    keep = table.rows(population)
    if start is not None:
        keep &= table.data["generation"] >= start
    gen = np.unique(table.data["generation"][keep])
    series = []
    for cls in (burdenresults.EFFECT_CLASSES if table.by_class else (None,)):
        g, v = table.series(column, population, cls)
        values = np.full(len(gen), np.nan)
        inside = np.isin(g, gen)
        values[np.searchsorted(gen, g[inside])] = v[inside]
        series.append(values)
    return gen, series


def table_panel(ax, out, table, column, population, start, title, ylabel):
    """One column of a long table of `out` over time, a line per class."""
    gen, series = table_series(table, column, population, start)
    if len(gen) == 0:
        ax.set_title(title)
        ax.text(0.5, 0.5, "no rows", ha="center", va="center", transform=ax.transAxes)
        return
    by_class = table.by_class
    positive = any(np.any(v > 0) for v in series)
    j = population_index(out, population)
    before = ~out.exists(j, gen) if j < len(out.populations) else np.zeros(len(gen), dtype=bool)
    time_panel(ax, gen, series, CLASS_LABELS if by_class else (str(population),),
               title, ylabel, log=by_class and positive,
               colours=CLASS_COLOURS if by_class else (colour(j),),
               spans=shown_spans(out, gen), sped=out.step_speedup(gen) > 1,
               events=out.events, before=[before] * len(series))
    ax.get_legend().remove()  # the classes have one legend for the figure


def panel_grid(fig, rows, columns, by_class):
    """A grid of `rows` x `columns` panels, with a thin row below them for the legend of
    the classes of 2N|s| when `by_class` (the lines fill the panels, so it stands apart)."""
    if not by_class:
        return fig.add_gridspec(rows, columns)
    grid = fig.add_gridspec(rows + 1, columns, height_ratios=[1] * rows + [0.12])
    ax = fig.add_subplot(grid[rows, :])
    ax.axis("off")
    handles = [matplotlib.lines.Line2D([], [], color=c, lw=1.5) for c in CLASS_COLOURS]
    ax.legend(handles, CLASS_LABELS, loc="center", ncol=len(CLASS_LABELS), frameon=False)
    return grid


def population_index(out, name):
    """The column group of the population called `name` in `out` (its place among the
    tables' populations when the output table does not name it)."""
    return out.populations.index(name) if name in out.populations else len(out.populations)


def classes_figure(out, title=None, start=None):
    """Segregating sites, pi and load of each class of 2N|s| over time, a column of
    panels per population, from generation `start` on (None: the whole run)."""
    table = out.classes
    pops = table.populations()
    fig = plt.figure(figsize=(6 * max(2, len(pops)), 11), layout="constrained")
    grid = panel_grid(fig, len(CLASS_PANELS), len(pops), True)
    for j, pop in enumerate(pops):
        for i, (column, name, unit) in enumerate(CLASS_PANELS):
            table_panel(fig.add_subplot(grid[i, j]), out, table, column, pop, start,
                        "%s, %s" % (name, pop), unit)
    gen, _ = table_series(table, "pi", pops[0], start)
    fig.suptitle(heading_text(title, parameters_text(out.stats, out), shown_spans(out, gen),
                              ["classes of a site's scaled effect 2N|s|, N the ancestral "
                               "size in chromosomes"], sizes=False, events=out.events))
    return fig


def neutral_theta(out):
    """theta = 2 N mu LEN of the ancestral population (N chromosomes, its size at the
    first row), the expected number of sites at each count i of a neutral sample being
    theta / i; None unless every site of the run is neutral."""
    if out.classes is not None or (out.sfs is not None and out.sfs.by_class) or \
            len(out) == 0 or np.any(out.stats["s"] != 0):
        return None
    params = (out.provenance or {}).get("parameters", {})
    mu = params.get("mu", out.stats["mu"][0] * 1e-8)  # the record keeps MU unrounded
    size = out.represented_size("pop0")[0]
    return 2.0 * size * mu * out.stats["locus_length_in_bp"][0]


def log_floor(values, decades=6):
    """The bottom of a log axis for `values`: below the smallest positive one, but at most
    `decades` powers of ten below the largest (a strongly selected class expects 1e-30
    sites at high counts, which says nothing on a plot); None without a positive value."""
    values = np.asarray(values, dtype=float)
    positive = values[values > 0]
    if len(positive) == 0:
        return None
    return max(positive.min() / 2, positive.max() / 10**decades)


def sfs_panel(ax, out, population, theta):
    """The sample's frequency spectrum of one population at the last generation, a line
    per class, with theta / i beside it when `theta` is given."""
    table = out.sfs
    last = table.generations()[-1]
    for cls, label, c in zip(burdenresults.EFFECT_CLASSES if table.by_class else (None,),
                             CLASS_LABELS if table.by_class else ("the sample",),
                             CLASS_COLOURS if table.by_class else
                             (colour(population_index(out, population)),)):
        counts, sites = table.spectrum(population, last, cls)
        ax.plot(counts, sites, color=c, lw=1.2, marker=".", ms=4, label=label)
    counts = np.arange(1, table.sample_size())
    if theta is not None:
        ax.plot(counts, theta / counts, color="0.4", lw=1, ls="--",
                label=r"neutral equilibrium $\theta/i$, $\theta$ = %.3g" % theta)
    ax.set_yscale("log", nonpositive="mask")
    bottom = log_floor(np.concatenate([ln.get_ydata() for ln in ax.get_lines()]))
    if bottom is not None:
        ax.set_ylim(bottom=bottom)
    ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
    ax.set_title("sample frequency spectrum, %s, generation %d"
                 % (population, last))
    ax.set_xlabel("derived copies i in the sample of %d chromosomes" % table.sample_size())
    ax.set_ylabel("expected sites")
    if not table.by_class:
        ax.legend(fontsize="small", frameon=False)


def sample_figure(out, title=None, start=None):
    """The sample tables of `out`: the frequency spectrum at the last generation, and
    the sample's pi, theta_W and derived alleles per genome over time from generation
    `start` on (None: the whole run); a column of panels per population."""
    tables = [t for t in (out.sfs, out.sample) if t is not None]
    pops = list(dict.fromkeys(p for t in tables for p in t.populations()))
    rows = (["sfs"] if out.sfs is not None else []) + \
        (list(SAMPLE_PANELS) if out.sample is not None else [])
    fig = plt.figure(figsize=(6 * max(2, len(pops)), 1 + 3 * len(rows)), layout="constrained")
    grid = panel_grid(fig, len(rows), len(pops), any(t.by_class for t in tables))
    theta = neutral_theta(out)
    for j, pop in enumerate(pops):
        for i, row in enumerate(rows):
            ax = fig.add_subplot(grid[i, j])
            if row == "sfs":
                sfs_panel(ax, out, pop, theta)
            else:
                column, name, unit = row
                table_panel(ax, out, out.sample, column, pop, start,
                            "%s, %s" % (name, pop), unit)
    spans = []
    if out.sample is not None:
        gen, _ = table_series(out.sample, "pi", pops[0], start)
        spans = shown_spans(out, gen)
    size = out.sfs.sample_size() if out.sfs is not None else None
    extra = []
    if size:
        extra.append("a sample of %d chromosomes of each population" % size)
    fig.suptitle(heading_text(title, parameters_text(out.stats, out), spans, extra, sizes=False,
                              events=out.events))
    return fig


def genomes_figure(out, title=None, start=None):
    """The individuals of --genomes: for each population the distribution of its individuals'
    deleterious sites, heterozygous (left) and homozygous (right), as step histograms with
    their means and standard deviations."""
    ind = out.individuals
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8), constrained_layout=True)
    het_all = ind.column("deleterious_alleles") - 2 * ind.column("deleterious_homozygous")
    kinds = (("heterozygous", het_all), ("homozygous", ind.column("deleterious_homozygous")))
    for ax, (kind, values) in zip(axes, kinds):
        edges = np.arange(values.min(), values.max() + 2) - 0.5
        for j, p in enumerate(ind.populations()):
            mine = values[ind.data["population"] == p]
            label = "%s: mean %.3g, sd %.3g" % (p, mine.mean(), mine.std(ddof=1) if len(mine) > 1 else 0.0)
            ax.hist(mine, bins=edges, histtype="step", lw=1.4, color=COLOURS[j] if j < 2 else None,
                    label=label)
        ax.set_xlabel("deleterious %s sites per individual (s < 0)" % kind)
        ax.set_ylabel("individuals")
        ax.xaxis.set_major_locator(matplotlib.ticker.MaxNLocator(integer=True))
        ax.legend(fontsize="small", frameon=False)
    size = len(ind.column("individual", ind.populations()[0]))
    last = out.stats["absolute_gen"][-1] if len(out) else None
    fig.suptitle((title + "\n" if title else "") + "%d sampled individuals of each population%s"
                 % (size, "" if last is None else ", generation %d" % last))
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
    table = parser.add_mutually_exclusive_group()
    table.add_argument("--classes", action="store_true",
                       help="draw OUTPUT.classes.tsv (a run with --dfe) instead: segregating "
                       "sites, pi and load of each class of 2N|s| over time, per population "
                       "(default figure OUTPUT.classes.png)")
    table.add_argument("--sample", action="store_true",
                       help="draw OUTPUT.sfs.tsv and OUTPUT.sample.tsv (a run with --sample N) "
                       "instead: the sample's frequency spectrum at the last generation (with "
                       "theta/i when every site is neutral) and its pi, theta_W and derived "
                       "alleles per genome over time, per population (default figure "
                       "OUTPUT.sample.png)")
    table.add_argument("--genomes", action="store_true",
                       help="draw OUTPUT.individuals.tsv (a run with --genomes N) instead: the "
                       "distribution of the individuals' deleterious heterozygous and homozygous "
                       "sites, per population (default figure OUTPUT.genomes.png)")
    args = parser.parse_args(argv)

    kind = "classes" if args.classes else "sample" if args.sample else "genomes" if args.genomes else None
    figure = args.figure or os.path.splitext(args.output)[0] + \
        ("." + kind if kind else "") + ".png"
    try:
        # A run still going, or stopped, plots the rows it has.
        out = burdenresults.read_output(args.output, unfinished=True)
    except (OSError, burdenresults.OutputFormatError) as e:
        print("plot.py: %s" % e, file=sys.stderr)
        return 1
    if kind == "genomes":
        if out.individuals is None or len(out.individuals) == 0:
            print("plot.py: %s.individuals.tsv: no such table or no individuals (the run had no "
                  "--genomes)" % args.output, file=sys.stderr)
            return 1
        fig = genomes_figure(out, title=args.title)
        fig.savefig(figure, dpi=args.dpi)
        plt.close(fig)
        print(figure)
        return 0
    if kind == "classes":
        tables = [(out.classes, args.output + ".classes.tsv")]
    elif kind == "sample":
        tables = [(out.sfs, args.output + ".sfs.tsv"), (out.sample, args.output + ".sample.tsv")]
        if out.sfs is not None or out.sample is not None:
            tables = [(t, name) for t, name in tables if t is not None]
    else:
        tables = [(out, args.output)]
    for t, name in tables:
        if t is None:
            print("plot.py: %s: no such table (the run had no %s)"
                  % (name, "--dfe" if kind == "classes" else "--sample"), file=sys.stderr)
            return 1
        gens = t.stats["absolute_gen"] if t is out else t.data["generation"]
        if len(gens) == 0 or (args.start is not None and not np.any(gens >= args.start)):
            print("plot.py: %s: no %s to draw" % (name, "statistics rows" if t is out else "rows"),
                  file=sys.stderr)
            return 1
    gens = out.stats["absolute_gen"] if kind is None else tables[0][0].data["generation"]
    start = view_start(gens, args.start, args.all)
    draw = {None: make_figure, "classes": classes_figure, "sample": sample_figure}[kind]
    fig = draw(out, title=args.title, start=start)
    fig.savefig(figure, dpi=args.dpi)
    plt.close(fig)
    print(figure)
    return 0


if __name__ == "__main__":
    sys.exit(main())
