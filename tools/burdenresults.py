"""Read a burdensim output table into its statistics rows and its histogram block,
and the tables a run writes beside it.

An output table is a header line, one tab-separated statistics row per reporting
generation, then (after an empty line) the histogram block: a header
"lower upper pop0 pop1" and one line per frequency bin. A run that was stopped
early keeps its rows but has no histogram block; `read_output` then returns
`hist` as None.

    >>> out = read_output("out.tsv")
    >>> out.stats["absolute_gen"], out.stats["pi0"]
    >>> out.hist["lower"], out.hist["pop1"]

Beside OUTFILE a run with --dfe writes OUTFILE.classes.tsv, and one with
--sample N writes OUTFILE.sfs.tsv and OUTFILE.sample.tsv: long tables with one
row per reporting generation, population (and class of 2N|s|, and sample count).
`read_output` reads those that exist into `out.classes`, `out.sfs` and
`out.sample` (None when absent, or when the command line in the provenance record
OUTFILE.json, read into `out.provenance`, had no such option):

    >>> out.classes.series("pi", population=1, cls=">=100")   # generations, values
    >>> out.sfs.spectrum(population=0)        # counts 1..N-1 at the last generation

Every column is a numpy array in file order; whole-number columns are int64,
the rest float64 ("nan" and "-nan" read as NaN), a class label stays text.
"""

import json
import os
from dataclasses import dataclass
from typing import Dict, List, Optional

import numpy as np

STAT_COLUMNS = (
    "seed", "absolute_gen", "gen_in_past", "speedup1", "speedup2", "burnin1",
    "burnin2", "enddate", "locus_length_in_bp", "mu", "s", "h", "totmuts",
    "fixmuts", "segmuts", "pop0", "pop1", "pi0", "pi1", "theta0", "theta1",
    "mean0", "mean1", "recburd0", "recburd11", "addburd0", "addburd1",
)

# Columns that hold whole numbers; every other column is read as float.
INT_COLUMNS = frozenset((
    "seed", "absolute_gen", "gen_in_past", "speedup1", "speedup2", "burnin1",
    "burnin2", "enddate", "locus_length_in_bp", "totmuts", "fixmuts",
    "segmuts", "pop0", "pop1",
))

# The run's parameters: the same in every row of one run.
PARAMETER_COLUMNS = (
    "seed", "speedup1", "speedup2", "burnin1", "burnin2", "enddate",
    "locus_length_in_bp", "mu", "s", "h",
)

# The columns that change from row to row and are worth summarising.
STATISTIC_COLUMNS = tuple(
    c for c in STAT_COLUMNS
    if c not in PARAMETER_COLUMNS and c not in ("absolute_gen", "gen_in_past"))

HIST_COLUMNS = ("lower", "upper", "pop0", "pop1")

# The classes of a site's scaled effect 2N|s| (N the ancestral size in chromosomes),
# in the order the rows of one generation and population list them; "all" is every site.
EFFECT_CLASSES = ("<1", "1-10", "10-100", ">=100", "all")

# The tables beside OUTFILE: the name's suffix, the columns (a "class" column follows
# "population" in the sample tables of a run with --dfe), the whole-number columns and
# the columns that tell one row from another.
COMPANIONS = {
    "classes": (".classes.tsv",
                ("generation", "population", "class", "segregating_sites", "pi",
                 "mean_frequency", "additive_burden", "recessive_burden", "load")),
    "sfs": (".sfs.tsv", ("generation", "population", "count", "expected_sites")),
    "sample": (".sample.tsv",
               ("generation", "population", "pi", "theta_w", "derived_per_genome")),
}
# The option of the command line that makes each table.
OPTION_OF_TABLE = {"classes": "--dfe", "sfs": "--sample", "sample": "--sample"}
COMPANION_INT_COLUMNS = frozenset(("generation", "population", "count"))
COMPANION_KEY_COLUMNS = ("generation", "population", "class", "count")


class OutputFormatError(ValueError):
    """The file is not a burdensim output table; the message names the line."""


@dataclass
class Table:
    """One of the long tables beside an output table (see COMPANIONS).

    `data` maps each column to a numpy array in file order; `kind` is "classes",
    "sfs" or "sample".
    """
    kind: str
    columns: List[str]
    data: Dict[str, np.ndarray]

    def __len__(self):
        return len(self.data["generation"])

    @property
    def by_class(self):
        """Whether the rows are split by class of 2N|s| (a run with --dfe)."""
        return "class" in self.data

    def generations(self):
        """The generations that have rows, in increasing order."""
        return np.unique(self.data["generation"])

    def populations(self):
        """The populations that have rows, in increasing order."""
        return np.unique(self.data["population"])

    def rows(self, population=None, cls=None, generation=None):
        """A boolean mask of the rows of `population`, class `cls` and `generation`
        (None: any). A class is only asked of a table split by class."""
        keep = np.ones(len(self), dtype=bool)
        if cls is not None:
            if not self.by_class:
                raise ValueError("the %s table has no classes" % self.kind)
            keep &= self.data["class"] == cls
        for column, value in (("population", population), ("generation", generation)):
            if value is not None:
                keep &= self.data[column] == value
        return keep

    def series(self, column, population, cls=None):
        """(generations, values of `column`) of one population over time; in a table
        split by class, of class `cls` (default "all")."""
        if self.kind == "sfs":
            raise ValueError("the sfs table has one row per count: use spectrum()")
        if self.by_class and cls is None:
            cls = "all"
        keep = self.rows(population, cls)
        return self.data["generation"][keep], self.data[column][keep]

    def spectrum(self, population, generation=None, cls=None):
        """(counts, expected_sites) of the sample's frequency spectrum of one population
        at `generation` (default: the last); in a table split by class, of class `cls`
        (default "all")."""
        if self.kind != "sfs":
            raise ValueError("the %s table holds no spectrum" % self.kind)
        if generation is None:
            generation = self.generations()[-1] if len(self) else None
        if self.by_class and cls is None:
            cls = "all"
        keep = self.rows(population, cls, generation)
        return self.data["count"][keep], self.data["expected_sites"][keep]

    def sample_size(self):
        """The chromosomes of the sample: one more than the largest count (0 if no rows)."""
        if self.kind != "sfs":
            raise ValueError("the %s table does not show the sample size" % self.kind)
        return int(self.data["count"].max()) + 1 if len(self) else 0


@dataclass
class Output:
    """The two parts of an output table, and what the run wrote beside it."""
    columns: List[str]
    stats: Dict[str, np.ndarray]
    hist: Optional[Dict[str, np.ndarray]]
    classes: Optional[Table] = None
    sfs: Optional[Table] = None
    sample: Optional[Table] = None
    provenance: Optional[dict] = None

    def option_given(self, option):
        """Whether the run's command line (in its provenance record) had `option`, e.g.
        "--dfe"; None when there is no record to tell."""
        words = (self.provenance or {}).get("command_line")
        if not isinstance(words, list):
            return None
        words = [record_text(w) for w in words[1:]]
        return any(w == option or w.startswith(option + "=") for w in words)

    def __len__(self):
        """The number of statistics rows."""
        return len(self.stats[self.columns[0]]) if self.columns else 0

    def burden_ratio(self, kind="additive"):
        """Burden of population 1 over that of population 0, row by row.

        `kind` is "additive" (addburd1 / addburd0) or "recessive"
        (recburd11 / recburd0). A row where population 0 has no burden gives NaN
        (0/0) or inf (x/0), as IEEE division does.
        """
        if kind == "additive":
            num, den = self.stats["addburd1"], self.stats["addburd0"]
        elif kind == "recessive":
            num, den = self.stats["recburd11"], self.stats["recburd0"]
        else:
            raise ValueError("kind must be 'additive' or 'recessive', not %r" % (kind,))
        with np.errstate(divide="ignore", invalid="ignore"):
            return num / den

    def _schedule(self):
        """(first generation, SPEEDUP1, SPEEDUP2, last step at SPEEDUP1, last generation)."""
        st = self.stats
        first, k1, k2 = int(st["burnin1"][0]), int(st["speedup1"][0]), int(st["speedup2"][0])
        # Steps of k1 from the first generation; the first one at or after
        # -BURNIN2 - 1 is the last of them.
        target = int(st["burnin2"][0]) - 1
        change = first if target <= first else first + -(-(target - first) // k1) * k1
        return first, k1, k2, change, int(st["enddate"][0])

    def step_speedup(self, gens=None):
        """The generations per step of the step that made each row (SPEEDUP1 up to the
        first step at or after generation -BURNIN2 - 1, SPEEDUP2 after it), or that
        made each of the generations `gens` (those of a table beside this one)."""
        gens = self.stats["absolute_gen"] if gens is None else np.asarray(gens)
        if len(self) == 0:
            return np.zeros(len(gens), dtype=np.int64)
        _, k1, k2, change, _ = self._schedule()
        return np.where(gens <= change, k1, k2)

    def represented_size(self, pop="pop0"):
        """Column `pop` ("pop0" or "pop1") as the number of chromosomes each row's step
        stands for: its scaled size times the step's speed-up factor.

        The table shows the scaled size times the factor in force after the step, which
        differs on the row of the last step at SPEEDUP1 (there the sizes dip or jump).
        """
        if len(self) == 0:
            return np.zeros(0, dtype=np.int64)
        _, k1, k2, change, _ = self._schedule()
        current = np.where(self.stats["absolute_gen"] < change, k1, k2)
        return self.stats[pop] // current * self.step_speedup()

    def sped_up_spans(self):
        """(first, last, k) for each stretch of generations run in steps of k > 1:
        SPEEDUP1 from the first generation to its last step, SPEEDUP2 from there to the end."""
        if len(self) == 0:
            return []
        first, k1, k2, change, end = self._schedule()
        if k1 == k2:
            return [(first, end, k1)] if k1 > 1 else []
        spans = [(first, min(change, end), k1)] if k1 > 1 else []
        if k2 > 1 and change < end:
            spans.append((change, end, k2))
        return spans


def _table(names, rows, first_line, int_columns, source, text_columns=()):
    """Columns of `rows` (lists of strings) as numpy arrays keyed by name."""
    out = {}
    for j, name in enumerate(names):
        if name in text_columns:
            out[name] = np.array([r[j] for r in rows], dtype=str)
            continue
        convert, dtype = (int, np.int64) if name in int_columns else (float, np.float64)
        values = []
        for i, r in enumerate(rows):
            try:
                values.append(convert(r[j]))
            except ValueError:
                raise OutputFormatError(
                    "%s: line %d: column %s: %r is not a number"
                    % (source, first_line + i, name, r[j])) from None
        out[name] = np.array(values, dtype=dtype)
    return out


def parse_output(lines, source="<output>"):
    """Split the lines of an output table into an `Output`.

    The header must carry the 27 column names of a statistics row (in their order);
    every row must have as many fields. Raises OutputFormatError otherwise.
    """
    lines = [ln.rstrip("\r\n") for ln in lines]
    if not lines or not lines[0]:
        raise OutputFormatError("%s: empty file, no header line" % source)
    header = lines[0].split("\t")
    if tuple(header) != STAT_COLUMNS:
        raise OutputFormatError(
            "%s: line 1: not a burdensim header (%d columns)" % (source, len(header)))

    rows = []
    i = 1
    while i < len(lines) and lines[i] != "":
        fields = lines[i].split("\t")
        if len(fields) != len(header):
            raise OutputFormatError(
                "%s: line %d: %d fields, the header has %d"
                % (source, i + 1, len(fields), len(header)))
        rows.append(fields)
        i += 1
    stats = _table(header, rows, 2, INT_COLUMNS, source)

    hist = None
    if i < len(lines):
        i += 1  # the empty line
        if i >= len(lines) or tuple(lines[i].split("\t")) != HIST_COLUMNS:
            raise OutputFormatError(
                "%s: line %d: expected the histogram header 'lower upper pop0 pop1'"
                % (source, i + 1))
        start = i + 2
        bins = []
        for k, line in enumerate(lines[i + 1:]):
            if line == "":
                continue
            fields = line.split("\t")
            if len(fields) != len(HIST_COLUMNS):
                raise OutputFormatError(
                    "%s: line %d: %d fields in the histogram, expected 4"
                    % (source, start + k, len(fields)))
            bins.append(fields)
        hist = _table(HIST_COLUMNS, bins, start, (), source)
    return Output(columns=header, stats=stats, hist=hist)


def table_columns(kind, by_class):
    """The header of a table of `kind` (see COMPANIONS), split by class or not."""
    columns = COMPANIONS[kind][1]
    if by_class and "class" not in columns:
        columns = columns[:2] + ("class",) + columns[2:]
    return columns


def parse_table(lines, kind, source="<table>"):
    """The lines of a table of `kind` ("classes", "sfs" or "sample") as a `Table`.

    The header must be the table's (the sample tables with or without a class
    column), every row must have as many fields, and a class must be one of
    EFFECT_CLASSES. Raises OutputFormatError otherwise.
    """
    lines = [ln.rstrip("\r\n") for ln in lines]
    while lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise OutputFormatError("%s: empty file, no header line" % source)
    header = tuple(lines[0].split("\t"))
    if header not in {table_columns(kind, False), table_columns(kind, True)}:
        raise OutputFormatError("%s: line 1: not the header of a %s table" % (source, kind))
    rows = [line.split("\t") for line in lines[1:]]
    for n, fields in enumerate(rows, start=2):
        if len(fields) != len(header):
            raise OutputFormatError("%s: line %d: %d fields, the header has %d"
                                    % (source, n, len(fields), len(header)))
        if "class" in header and fields[2] not in EFFECT_CLASSES:
            raise OutputFormatError("%s: line %d: class %r is not one of %s"
                                    % (source, n, fields[2], ", ".join(EFFECT_CLASSES)))
    data = _table(header, rows, 2, COMPANION_INT_COLUMNS, source, text_columns=("class",))
    return Table(kind=kind, columns=list(header), data=data)


def read_table(path, kind):
    """Read the table of `kind` at `path` (see parse_table)."""
    with open(path, "r", encoding="ascii") as f:
        return parse_table(f.readlines(), kind, source=str(path))


def _check_generations(table, out, source):
    """A table beside `out` reports the generations of its rows (a run stopped between
    the two writes may have reached one more); other generations mean another run's table."""
    if len(out) == 0 or len(table) == 0:
        return
    gens = out.stats["absolute_gen"]
    foreign = np.setdiff1d(table.generations(), gens)
    foreign = foreign[foreign <= gens[-1]]
    if len(foreign):
        raise OutputFormatError(
            "%s: generation %d is not a row of the output table: the table is another run's"
            % (source, foreign[0]))


def record_text(value):
    """A text of the provenance record as a str: a string as it is; a text that is not UTF-8,
    written as {"text": ..., "bytes": [...]}, from its bytes as os.fsdecode gives them (the
    str that open() takes for that path)."""
    if isinstance(value, dict) and isinstance(value.get("bytes"), list):
        return os.fsdecode(bytes(value["bytes"]))
    return str(value)


def read_output(path):
    """Read the output table at `path` (see parse_output), the tables beside it that
    exist (see parse_table) and its provenance record."""
    path = str(path)
    with open(path, "r", encoding="ascii") as f:
        out = parse_output(f.readlines(), source=path)
    if os.path.exists(path + ".json"):
        with open(path + ".json", encoding="utf-8") as f:
            try:
                out.provenance = json.load(f)
            except ValueError as e:
                raise OutputFormatError("%s.json: not a provenance record (%s)" % (path, e)) \
                    from None
    for kind, (suffix, _) in COMPANIONS.items():
        # A run without the option leaves the tables of an earlier run with it in place; its
        # record lists the tables it wrote (older records: its command line shows the option).
        listed = (out.provenance or {}).get("tables")
        if isinstance(listed, list):
            if not any(record_text(t).endswith(suffix) for t in listed):
                continue
        elif out.option_given(OPTION_OF_TABLE[kind]) is False:
            continue
        if os.path.exists(path + suffix):
            table = read_table(path + suffix, kind)
            _check_generations(table, out, path + suffix)
            setattr(out, kind, table)
    return out
