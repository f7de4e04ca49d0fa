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

A run with --genomes N writes OUTFILE.individuals.tsv (beside its VCF), one row per
sampled individual; `out.individuals` reads it (None when absent or not this run's):

    >>> out.individuals.column("deleterious_alleles", population="pop1")   # or population=1

Every column is a numpy array in file order; whole-number columns are int64,
the rest float64 ("nan" and "-nan" read as NaN), a class label stays text.

`repeat_command(record, outfile)` gives the command line that repeats a run exactly
into another file, built from the fields of its provenance record.

The reader takes only whole tables of a finished run: a file whose last line has no
newline was cut, a table beside OUTFILE must hold every row of each generation it
shows, and a provenance record must say the run is `complete` (pass
`unfinished=True` to read the rows of a run that is still going or was stopped).
Anything else raises OutputFormatError, naming the file and, where there is one, the line.
"""

import json
import os
import re
from dataclasses import dataclass
from typing import Dict, List, Optional

import numpy as np

# The columns every table has, then a group of six statistics with one column per population.
RUN_COLUMNS = (
    "seed", "absolute_gen", "gen_in_past", "speedup1", "speedup2", "burnin1",
    "burnin2", "enddate", "locus_length_in_bp", "mu", "s", "h", "totmuts",
    "fixmuts", "segmuts",
)
GROUPS = ("pop", "pi", "theta", "mean", "recburd", "addburd")


def column_name(group, j):
    """The column of statistic `group` ("pi", "recburd", ...) of population j: "pi0", ...;
    population 1's recessive burden keeps its historic name "recburd11"."""
    return group + ("11" if group == "recburd" and j == 1 else str(j))


def stat_columns(populations):
    """The header of a table of `populations` column groups."""
    return RUN_COLUMNS + tuple(column_name(g, j) for g in GROUPS for j in range(populations))


def hist_columns(populations):
    """The header of the histogram block of a table of `populations` column groups."""
    return ("lower", "upper") + tuple("pop%d" % j for j in range(populations))


def int_columns(populations):
    """The columns that hold whole numbers; every other column is read as float."""
    return frozenset(RUN_COLUMNS[:9] + ("totmuts", "fixmuts", "segmuts") +
                     tuple("pop%d" % j for j in range(populations)))


# The table of the built-in models, two populations.
STAT_COLUMNS = stat_columns(2)
INT_COLUMNS = int_columns(2)

# The run's parameters: the same in every row of one run.
PARAMETER_COLUMNS = (
    "seed", "speedup1", "speedup2", "burnin1", "burnin2", "enddate",
    "locus_length_in_bp", "mu", "s", "h",
)



def statistic_columns(populations):
    """The columns that change from row to row and are worth summarising."""
    return tuple(c for c in stat_columns(populations)
                 if c not in PARAMETER_COLUMNS and c not in ("absolute_gen", "gen_in_past"))


STATISTIC_COLUMNS = statistic_columns(2)

HIST_COLUMNS = hist_columns(2)
HIST_BINS = 100

# The classes of a deleterious site's scaled effect 2N|s| (N the ancestral size in
# chromosomes), then the neutral (s = 0) and the beneficial (s > 0) sites, in the order the
# rows of one generation and population list them; "all" is every site.
EFFECT_CLASSES = ("<1", "1-10", "10-100", ">=100", "neutral", "beneficial", "all")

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
    "burden": (".burden.tsv",
               ("generation", "population", "against", "additive_burden", "recessive_burden")),
}
# The option of the command line that makes each table (None: every run writes it).
OPTION_OF_TABLE = {"classes": "--dfe", "sfs": "--sample", "sample": "--sample", "burden": None}
COMPANION_INT_COLUMNS = frozenset(("generation", "count"))
# Populations are named in the tables beside OUTFILE ("pop0", "YRI", ...).
COMPANION_TEXT_COLUMNS = ("population", "against", "class")
COMPANION_KEY_COLUMNS = ("generation", "population", "against", "class", "count")


class OutputFormatError(ValueError):
    """The file is not a whole burdensim table or record; the message says what is wrong
    and names the file and, where there is one, the line."""


def record_text(value):
    """A text of the provenance record as a str: a string as it is; a text that is not UTF-8,
    written as {"text": ..., "bytes": [...]}, from its bytes as os.fsdecode gives them (the
    str that open() and subprocess take for that path or word)."""
    if isinstance(value, dict) and isinstance(value.get("bytes"), list):
        return os.fsdecode(bytes(value["bytes"]))
    return str(value)


def _option_in_record(record, option):
    """Whether the command line of `record` had `option`; None when it does not say."""
    words = (record or {}).get("command_line")
    if not isinstance(words, list):
        return None
    words = [record_text(w) for w in words[1:]]
    return any(w == option or w.startswith(option + "=") for w in words)


@dataclass
class Table:
    """One of the long tables beside an output table (see COMPANIONS).

    `data` maps each column to a numpy array in file order; `kind` is "classes",
    "sfs" or "sample".
    """
    kind: str
    columns: List[str]
    data: Dict[str, np.ndarray]
    # The names of the populations in the order of the main table's column groups (None:
    # in the order the table shows them).
    population_names: Optional[List[str]] = None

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
        """The names of the populations that have rows, in the main table's column order."""
        shown = list(dict.fromkeys(self.data["population"].tolist()))
        order = self.population_names or shown
        return [p for p in order if p in shown] + [p for p in shown if p not in order]

    def population_name(self, population):
        """The name of `population`: a name as it stands, a number j as the name of the main
        table's column group j ("pop<j>" when the names are not known)."""
        if isinstance(population, (int, np.integer)) and not isinstance(population, bool):
            if self.population_names and 0 <= population < len(self.population_names):
                return self.population_names[population]
            return "pop%d" % population
        return str(population)

    def rows(self, population=None, cls=None, generation=None, against=None):
        """A boolean mask of the rows of `population` (a name or a column number), class
        `cls`, `generation` and, in the burden table, population `against` (None: any).
        A class is only asked of a table split by class."""
        keep = np.ones(len(self), dtype=bool)
        if cls is not None:
            if not self.by_class:
                raise ValueError("the %s table has no classes" % self.kind)
            keep &= self.data["class"] == cls
        if population is not None:
            keep &= self.data["population"] == self.population_name(population)
        if against is not None:
            if "against" not in self.data:
                raise ValueError("the %s table has no column 'against'" % self.kind)
            keep &= self.data["against"] == self.population_name(against)
        if generation is not None:
            keep &= self.data["generation"] == generation
        return keep

    def series(self, column, population, cls=None, against=None):
        """(generations, values of `column`) of one population over time; in a table
        split by class, of class `cls` (default "all"); in the burden table, against
        population `against` (which must be given)."""
        if self.kind == "sfs":
            raise ValueError("the sfs table has one row per count: use spectrum()")
        if self.kind == "burden" and against is None:
            raise ValueError("the burden table holds pairs: say which population it is against")
        if self.by_class and cls is None:
            cls = "all"
        keep = self.rows(population, cls, against=against)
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


# The table of the individuals of --genomes N: its columns, and those that are whole numbers.
INDIVIDUALS_SUFFIX = ".individuals.tsv"
INDIVIDUALS_COLUMNS = ("individual", "population", "derived_alleles", "heterozygous", "homozygous",
                       "deleterious_alleles", "deleterious_homozygous", "log_fitness")
INDIVIDUALS_INT_COLUMNS = frozenset(INDIVIDUALS_COLUMNS[2:7])


@dataclass
class Individuals:
    """The table of the individuals sampled by --genomes N: `data` maps each column to a numpy
    array in file order (the individual's name and its population's as text, log_fitness as
    float64, -inf for a lethal genotype, the counts as int64)."""
    data: Dict[str, np.ndarray]

    def __len__(self):
        return len(self.data["individual"])

    def populations(self):
        """The names of the populations of the table, in its order (that of the main table's
        column groups)."""
        return list(dict.fromkeys(self.data["population"].tolist()))

    def column(self, name, population=None):
        """A column, of the individuals of `population` (a name, or a column number as in the
        main table) when it is given."""
        values = self.data[name]
        if population is None:
            return values
        names = self.populations()
        return values[self.data["population"] == names[population_index(population, names)]]


def parse_individuals(lines, source="<individuals>"):
    """The lines of a table of individuals (OUTFILE.individuals.tsv) as `Individuals`: its header,
    whole rows, counts that are whole numbers with the alleles equal to heterozygous + 2 x
    homozygous, and every population with the same number of individuals. Raises
    OutputFormatError otherwise."""
    lines = text_lines(lines, source)
    if not lines:
        raise OutputFormatError("%s: empty file, no header line" % source)
    header = tuple(lines[0].split("\t"))
    if header != INDIVIDUALS_COLUMNS:
        raise OutputFormatError("%s: line 1: not the header of a table of individuals (%s)"
                                % (source, _header_fault(header, INDIVIDUALS_COLUMNS)))
    rows = [line.split("\t") for line in lines[1:]]
    for n, fields in enumerate(rows, start=2):
        if len(fields) != len(header):
            raise OutputFormatError("%s: line %d: %d fields, the header has %d"
                                    % (source, n, len(fields), len(header)))
    data = column_arrays(header, rows, 2, INDIVIDUALS_INT_COLUMNS, source,
                         text_columns=("individual", "population"))
    bad = np.nonzero(data["derived_alleles"] != data["heterozygous"] + 2 * data["homozygous"])[0]
    if len(bad):
        raise OutputFormatError("%s: line %d: derived_alleles is not heterozygous + 2 x homozygous"
                                % (source, bad[0] + 2))
    for n, fields in enumerate(rows, start=2):
        if fields[0].rpartition("_")[0] != fields[1]:
            raise OutputFormatError("%s: line %d: individual %r is not named after its population %r"
                                    % (source, n, fields[0], fields[1]))
    sizes = {p: int(np.sum(data["population"] == p)) for p in dict.fromkeys(data["population"].tolist())}
    if len(set(sizes.values())) > 1:
        raise OutputFormatError("%s: the populations have different numbers of individuals (%s)"
                                % (source, ", ".join("%s: %d" % kv for kv in sizes.items())))
    return Individuals(data=data)


def read_individuals(path):
    """Read the table of individuals at `path` (see parse_individuals)."""
    return parse_individuals(_read_lines(path), source=str(path))


def population_index(population, names):
    """The column number of `population`, a column number (as it stands) or one of `names`;
    another name raises ValueError."""
    if isinstance(population, (int, np.integer)) and not isinstance(population, bool):
        return int(population)
    if population not in names:
        raise ValueError("no population %r: the table has %s" % (population, ", ".join(names)))
    return names.index(population)


@dataclass
class Output:
    """The two parts of an output table, and what the run wrote beside it."""
    columns: List[str]
    stats: Dict[str, np.ndarray]
    hist: Optional[Dict[str, np.ndarray]]
    classes: Optional[Table] = None
    sfs: Optional[Table] = None
    sample: Optional[Table] = None
    individuals: Optional[Individuals] = None
    burden: Optional[Table] = None
    provenance: Optional[dict] = None
    # The populations of the column groups, in order: their names ("pop0", "pop1", ...
    # unless the provenance record names them), the first generation of each (None: from
    # the model's beginning, or not known) and the model's events (the record's "events").
    populations: Optional[List[str]] = None
    from_generations: Optional[List[Optional[int]]] = None
    events: Optional[List[dict]] = None

    def __post_init__(self):
        n = populations_of_columns(self.columns)
        if self.populations is None:
            self.populations = ["pop%d" % j for j in range(n)]
        if self.from_generations is None:
            self.from_generations = [None] * len(self.populations)
        if self.events is None:
            self.events = []

    def column(self, group, population):
        """The values of statistic `group` ("pi", "addburd", ...) of `population` (a
        column number or a name), row by row."""
        return self.stats[column_name(group, population_index(population, self.populations))]

    def exists(self, population, gens=None):
        """Whether `population` (a column number or a name) exists at each row's generation
        (or at each of `gens`): before it comes into being its columns show its ancestor's line."""
        j = population_index(population, self.populations)
        gens = self.stats["absolute_gen"] if gens is None else np.asarray(gens)
        first = self.from_generations[j]
        return np.ones(len(gens), dtype=bool) if first is None else gens >= first

    def option_given(self, option):
        """Whether the run's command line (in its provenance record) had `option`, e.g.
        "--dfe"; None when there is no record to tell."""
        return _option_in_record(self.provenance, option)

    def __len__(self):
        """The number of statistics rows."""
        return len(self.stats[self.columns[0]]) if self.columns else 0

    def burden_ratio(self, kind="additive"):
        """Burden of population 1 over that of population 0, row by row, from the main
        table's columns.

        `kind` is "additive" (addburd1 / addburd0) or "recessive"
        (recburd11 / recburd0). A row where population 0 has no burden gives NaN
        (0/0) or inf (x/0), as IEEE division does. With two populations each is measured
        against the other; with more, population 0 is measured against 1 and every other
        against 0, so use pair_ratio for any other pair.
        """
        group = {"additive": "addburd", "recessive": "recburd"}.get(kind)
        if group is None:
            raise ValueError("kind must be 'additive' or 'recessive', not %r" % (kind,))
        if len(self.populations) < 2:
            raise ValueError("a table of one population has no burden ratio")
        with np.errstate(divide="ignore", invalid="ignore"):
            return self.column(group, 1) / self.column(group, 0)

    def pair_ratio(self, kind, population, against):
        """(generations, B(population vs against) / B(against vs population)) from the burden
        table: the burden each carries that the other lacks, so 1 for neutral sites whatever
        the populations. `kind` is "additive" or "recessive"; populations by name or number."""
        if self.burden is None:
            raise ValueError("no burden table beside this output table")
        column = {"additive": "additive_burden", "recessive": "recessive_burden"}.get(kind)
        if column is None:
            raise ValueError("kind must be 'additive' or 'recessive', not %r" % (kind,))
        g, num = self.burden.series(column, population, against=against)
        g2, den = self.burden.series(column, against, against=population)
        if not np.array_equal(g, g2):
            raise OutputFormatError("the burden table has the pair one way round only")
        with np.errstate(divide="ignore", invalid="ignore"):
            return g, num / den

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


# A whole number as the tables print it, and the range a numpy int64 column holds.
_INTEGER = re.compile(r"\s*[-+]?[0-9]+\s*")
_INT64 = np.iinfo(np.int64)


def _number(text, whole):
    """The value of one field, or None when it is not a number of the kind asked for."""
    if whole:
        return int(text) if _INTEGER.fullmatch(text) else None
    if "_" in text:  # float() takes "1_000", which no table prints
        return None
    try:
        return float(text)
    except ValueError:
        return None


def column_arrays(names, rows, first_line, int_columns, source, text_columns=()):
    """Columns of `rows` (lists of strings, the first on line `first_line` of `source`) as
    numpy arrays keyed by name: int64 for `int_columns`, text for `text_columns`, float64
    for the rest. A field that is not such a number raises OutputFormatError."""
    out = {}
    for j, name in enumerate(names):
        if name in text_columns:
            out[name] = np.array([r[j] for r in rows], dtype=str)
            continue
        whole = name in int_columns
        values = []
        for i, r in enumerate(rows):
            v = _number(r[j], whole)
            where = "%s: line %d: column %s: %r" % (source, first_line + i, name, r[j])
            if v is None:
                raise OutputFormatError(where + " is not a number")
            if whole and not _INT64.min <= v <= _INT64.max:
                raise OutputFormatError(where + " is out of range")
            values.append(v)
        out[name] = np.array(values, dtype=np.int64 if whole else np.float64)
    return out


def text_lines(lines, source):
    """`lines` without their line ends, once they are known to be whole lines of ASCII text.

    A table is plain ASCII, each line ended by a newline: a last line without one was cut
    while it was written (or copied).
    """
    if lines and lines[0].startswith(("\ufeff", "\xef\xbb\xbf")):  # as text, or as bytes
        raise OutputFormatError("%s: line 1: begins with a byte-order mark; a table is plain "
                                "ASCII text" % source)
    for n, line in enumerate(lines, start=1):
        if not line.isascii():
            c = next(ch for ch in line if not ch.isascii())
            raise OutputFormatError("%s: line %d: column %d: character %s is not ASCII"
                                    % (source, n, line.index(c) + 1,
                                       ("byte 0x%02x" if ord(c) < 256 else "U+%04X") % ord(c)))
    if lines and not lines[-1].endswith("\n"):
        raise OutputFormatError("%s: line %d: cut short (the file ends inside the line)"
                                % (source, len(lines)))
    return [ln.rstrip("\r\n") for ln in lines]


def _header_fault(header, expected):
    """What is wrong with a header that is not `expected`: a count or the first name that differs."""
    if len(header) != len(expected):
        return "expected %d columns, found %d" % (len(expected), len(header))
    j = next(j for j, (a, b) in enumerate(zip(header, expected)) if a != b)
    return "column %d is %r, expected %r" % (j + 1, header[j], expected[j])


def populations_of_columns(header):
    """The number of column groups (populations) of a table header: its pop0, pop1, ... columns."""
    return sum(1 for name in header if re.fullmatch(r"pop[0-9]+", name))


def _header_problem(header):
    """What is wrong with the header of an output table, or None. A table has the columns
    RUN_COLUMNS, then six groups of one column per population (see stat_columns)."""
    fixed = len(RUN_COLUMNS)
    if tuple(header[:fixed]) != RUN_COLUMNS:
        return _header_fault(header[:fixed], RUN_COLUMNS) if len(header) >= fixed else \
            "expected at least %d columns (%d, then 6 per population), found %d" \
            % (fixed + 6, fixed, len(header))
    groups, left = divmod(len(header) - fixed, len(GROUPS))
    if left or groups < 1:
        return ("%d columns: a table has %d, then %d per population (%s), so %d, %d, %d, ..."
                % (len(header), fixed, len(GROUPS), ", ".join(GROUPS),
                   fixed + 6, fixed + 12, fixed + 18))
    expected = stat_columns(groups)
    if tuple(header) != expected:
        return _header_fault(header, expected) + " (a table of %d populations)" % groups
    return None


def parse_output(lines, source="<output>"):
    """Split the lines of an output table into an `Output`.

    The header must carry the column names of a statistics row of some number of
    populations (see stat_columns); every row must have as many fields, and a
    histogram block all its bins, one column per population. Raises
    OutputFormatError otherwise.
    """
    lines = text_lines(lines, source)
    if not lines or not lines[0]:
        raise OutputFormatError("%s: empty file, no header line" % source)
    header = lines[0].split("\t")
    problem = _header_problem(header)
    if problem:
        raise OutputFormatError("%s: line 1: %s" % (source, problem))
    n = populations_of_columns(header)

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
    stats = column_arrays(header, rows, 2, int_columns(n), source)

    hist = None
    hist_header = hist_columns(n)
    if i < len(lines):
        i += 1  # the empty line
        if i >= len(lines) or tuple(lines[i].split("\t")) != hist_header:
            raise OutputFormatError(
                "%s: line %d: expected the histogram header '%s'"
                % (source, i + 1, " ".join(hist_header)))
        start = i + 2
        bins = []
        for k, line in enumerate(lines[i + 1:]):
            if line == "":
                continue
            fields = line.split("\t")
            if len(fields) != len(hist_header):
                raise OutputFormatError(
                    "%s: line %d: %d fields in the histogram, expected %d"
                    % (source, start + k, len(fields), len(hist_header)))
            bins.append(fields)
        if len(bins) != HIST_BINS:
            raise OutputFormatError(
                "%s: line %d: cut short: the histogram has %d of its %d bins"
                % (source, len(lines) + 1, len(bins), HIST_BINS))
        hist = column_arrays(hist_header, bins, start, (), source)
    return Output(columns=header, stats=stats, hist=hist)


def table_columns(kind, by_class):
    """The header of a table of `kind` (see COMPANIONS), split by class or not."""
    columns = COMPANIONS[kind][1]
    if by_class and kind == "burden":
        return None
    if by_class and "class" not in columns:
        columns = columns[:2] + ("class",) + columns[2:]
    return columns


def _generation_keys(kind, by_class, counts, populations):
    """The (population, against, class, count) of each row of one generation, in the order a
    table lists them; against, class and count are None where the table has no such column.
    The burden table has a row for every ordered pair of `populations`."""
    if kind == "burden":
        return [(p, q, None, None) for p in populations for q in populations if q != p]
    classes = EFFECT_CLASSES if by_class else (None,)
    counts = range(1, counts + 1) if kind == "sfs" else (None,)
    return [(p, None, c, k) for p in populations for c in classes for k in counts]


def _describe_key(key):
    return ", ".join("%s %s" % (name, value)
                     for name, value in zip(("population", "against", "class", "count"), key)
                     if value is not None)


def _populations_at(populations, from_generations, generation):
    """The populations of `populations` that exist at `generation` (all when their first
    generations are not known)."""
    if from_generations is None:
        return populations
    return [p for p, first in zip(populations, from_generations)
            if first is None or generation >= first]


def _check_whole_generations(table, sample, populations, source, from_generations=None):
    """Every generation of `table` has all its rows, in order: one per population (and class,
    and count 1 to N - 1 of a sample of N; in the burden table one per ordered pair of the
    populations that exist then). Without `sample` (the record's N) the sfs table's largest
    count gives N; without `populations` those of the first generation's rows are taken, in
    their order (and, in the burden table, each generation's own)."""
    if len(table) == 0:
        return
    d = table.data
    if table.kind == "sfs":
        counts = sample - 1 if sample else int(d["count"].max())
    else:
        counts = 0
    column = {c: d[c].tolist() if c in d else [None] * len(table)
              for c in ("population", "against", "class", "count")}
    keys = list(zip(column["population"], column["against"], column["class"], column["count"]))
    gens = d["generation"]
    if populations is None and table.kind != "burden":
        first_gen = gens == gens[0]
        populations = list(dict.fromkeys(d["population"][first_gen].tolist()))
    first = 0
    while first < len(table):
        g = gens[first]
        if table.kind == "burden":
            shown = _populations_at(populations, from_generations, g) if populations is not None \
                else list(dict.fromkeys(p for p, gen in zip(column["population"], gens) if gen == g))
            expected = _generation_keys("burden", False, 0, shown)
        else:
            expected = _generation_keys(table.kind, table.by_class, counts, populations)
        for k, want in enumerate(expected):
            row = first + k
            if row == len(table):
                raise OutputFormatError(
                    "%s: line %d: cut short: generation %d has %d of its %d rows"
                    % (source, row + 2, g, k, len(expected)))
            if gens[row] != g or keys[row] != want:
                raise OutputFormatError(
                    "%s: line %d: expected the row of generation %d, %s; found generation %d, %s"
                    % (source, row + 2, g, _describe_key(want), gens[row],
                       _describe_key(keys[row])))
        first += len(expected)
        if first < len(table) and gens[first] <= g:
            raise OutputFormatError(
                "%s: line %d: generation %d follows generation %d"
                % (source, first + 2, gens[first], g))


def parse_table(lines, kind, source="<table>", sample=None, populations=None,
                from_generations=None):
    """The lines of a table of `kind` ("classes", "sfs", "sample" or "burden") as a `Table`.

    The header must be the table's (the sample tables with or without a class
    column), every row must have as many fields, a class must be one of
    EFFECT_CLASSES, and every generation must have all its rows: one per population
    of `populations` (names, in column order; None: those of the first generation)
    and class, and count 1 to N - 1 of a sample of N (`sample` when known); in the
    burden table one per ordered pair of the populations that exist then (by
    `from_generations`, when known). Raises OutputFormatError otherwise.
    """
    lines = text_lines(lines, source)
    while lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise OutputFormatError("%s: empty file, no header line" % source)
    header = tuple(lines[0].split("\t"))
    plain, split = table_columns(kind, False), table_columns(kind, True)
    if header not in {plain, split}:
        nearer = split if split and (len(header) == len(split) or "class" in header) else plain
        raise OutputFormatError("%s: line 1: not the header of a %s table (%s)"
                                % (source, kind, _header_fault(header, nearer)))
    rows = [line.split("\t") for line in lines[1:]]
    for n, fields in enumerate(rows, start=2):
        if len(fields) != len(header):
            raise OutputFormatError("%s: line %d: %d fields, the header has %d"
                                    % (source, n, len(fields), len(header)))
        if "class" in header and fields[2] not in EFFECT_CLASSES:
            raise OutputFormatError("%s: line %d: class %r is not one of %s"
                                    % (source, n, fields[2], ", ".join(EFFECT_CLASSES)))
    if populations is not None:
        for n, fields in enumerate(rows, start=2):
            for c in ("population", "against"):
                if c in header and fields[header.index(c)] not in populations:
                    raise OutputFormatError("%s: line %d: %s %r is not one of the table's "
                                            "populations (%s)" % (source, n, c,
                                                                  fields[header.index(c)],
                                                                  ", ".join(populations)))
    data = column_arrays(header, rows, 2, COMPANION_INT_COLUMNS, source,
                         text_columns=COMPANION_TEXT_COLUMNS)
    table = Table(kind=kind, columns=list(header), data=data,
                  population_names=list(populations) if populations is not None else None)
    _check_whole_generations(table, sample, populations, source, from_generations)
    return table


def _read_lines(path):
    """The lines of the file at `path`, each byte one character (parse_* check they are ASCII)."""
    with open(path, "r", encoding="latin-1", newline="") as f:
        return f.readlines()


def read_table(path, kind, sample=None, populations=None, from_generations=None):
    """Read the table of `kind` at `path` (see parse_table)."""
    return parse_table(_read_lines(path), kind, source=str(path), sample=sample,
                       populations=populations, from_generations=from_generations)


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


def _apply_populations(out, record, source):
    """Takes the names, first generations and events of the record's populations into `out`;
    False when the record does not list them (a record of an older version). The record must
    list as many populations as the table has column groups."""
    listed = record.get("populations")
    if listed is None:
        return False
    n = len(out.populations)
    if not isinstance(listed, list) or not all(
            isinstance(p, dict) and isinstance(p.get("name"), str) and
            (p.get("from_generation") is None or isinstance(p.get("from_generation"), int))
            for p in listed):
        raise OutputFormatError("%s: populations: expected a list of {column, name, "
                                "from_generation}" % source)
    if len(listed) != n:
        raise OutputFormatError("%s: the record lists %d populations, the table has %d column "
                                "groups (pop0 .. pop%d)" % (source, len(listed), n, n - 1))
    names = [p["name"] for p in listed]
    if len(set(names)) != len(names) or not all(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", x)
                                                for x in names):
        raise OutputFormatError("%s: populations: the names %s are not distinct identifiers"
                                % (source, ", ".join(map(repr, names))))
    out.populations = names
    out.from_generations = [p.get("from_generation") for p in listed]
    events = record.get("events")
    out.events = [e for e in events if isinstance(e, dict) and isinstance(e.get("generation"), int)] \
        if isinstance(events, list) else []
    return True


def read_record(path, unfinished=False):
    """The provenance record at `path` (OUTFILE.json) as a dict.

    Unless `unfinished`, the record must say the run is complete: one still running,
    stopped or failed left tables that are not whole.
    """
    path = str(path)
    with open(path, "rb") as f:
        raw = f.read()
    try:
        record = json.loads(raw.decode("utf-8"))
    except ValueError as e:  # bad UTF-8 and bad JSON alike
        raise OutputFormatError("%s: not a provenance record (%s)" % (path, e)) from None
    if not isinstance(record, dict):
        raise OutputFormatError("%s: not a provenance record (not a JSON object)" % path)
    status = record.get("status")
    if not unfinished and status != "complete":
        raise OutputFormatError("%s: the run is not complete (status: %s)"
                                % (path, status if isinstance(status, str) else
                                   "none given" if status is None else json.dumps(status)))
    return record


def read_output(path, unfinished=False):
    """Read the output table at `path` (see parse_output), the tables beside it that
    exist (see parse_table) and its provenance record (see read_record; with
    `unfinished`, the rows of a run that has not completed are read too)."""
    path = str(path)
    out = parse_output(_read_lines(path), source=path)
    named = False
    if os.path.exists(path + ".json"):
        out.provenance = read_record(path + ".json", unfinished)
        named = _apply_populations(out, out.provenance, path + ".json")
    sample = ((out.provenance or {}).get("parameters") or {}).get("sample")
    sample = sample if isinstance(sample, int) and sample >= 2 else None
    for kind, (suffix, _) in COMPANIONS.items():
        # A run without the option leaves the tables of an earlier run with it in place; its
        # record lists the tables it wrote (older records: its command line shows the option).
        listed = (out.provenance or {}).get("tables")
        if isinstance(listed, list):
            if not any(record_text(t).endswith(suffix) for t in listed):
                continue
        elif OPTION_OF_TABLE[kind] is None or out.option_given(OPTION_OF_TABLE[kind]) is False:
            continue
        if os.path.exists(path + suffix):
            table = read_table(path + suffix, kind, sample,
                               populations=out.populations if named else None,
                               from_generations=out.from_generations if named else None)
            _check_generations(table, out, path + suffix)
            setattr(out, kind, table)
    # The individuals of --genomes: read when the record lists them (or, in a record without a
    # list, its command line has the option).
    listed = (out.provenance or {}).get("tables")
    if isinstance(listed, list):
        wanted = any(record_text(t).endswith(INDIVIDUALS_SUFFIX) for t in listed)
    else:
        wanted = out.option_given("--genomes") is not False
    if wanted and os.path.exists(path + INDIVIDUALS_SUFFIX):
        out.individuals = read_individuals(path + INDIVIDUALS_SUFFIX)
    return out


# The positional arguments of the command line, in order, as the record's parameters name them.
_POSITIONAL = (("mu", float), ("s", float), ("h", float), ("len", int), ("burnin1", int),
               ("burnin2", int), ("speedup1", int), ("speedup2", int))


def repeat_command(record, outfile, program="burdensim"):
    """The command line (a list of words) that repeats the run of `record` exactly, into
    `outfile`; `record` is a provenance record or the path of one.

    It is built from the record's parameters, seed, mode, model and tables, not from the
    words of its command line, where options may stand before or after OUTFILE. A demes
    file is named as the run named it, so repeat the run from the same directory.
    """
    source = "the record"
    if not isinstance(record, dict):
        source = str(record)
        record = read_record(record, unfinished=True)
    params = record.get("parameters")
    if not isinstance(params, dict):
        raise OutputFormatError("%s: no parameters to repeat the run with" % source)

    def field(where, name, kind):
        value = where.get(name)
        ok = isinstance(value, int) and not isinstance(value, bool) or \
            kind is float and isinstance(value, float)
        if not ok:
            raise OutputFormatError("%s: %s is %s, not a %s" % (
                source, name, "missing" if value is None else repr(value),
                "whole number" if kind is int else "number"))
        return value

    # --seed=N, --dfe=DIST, ...: a value that begins with '-' stays the option's value.
    words = [program, "--seed=%d" % field(record, "seed", int)]
    if record.get("mode") == "fast":
        words += ["--fast", "--threads=%d" % field(record, "threads", int)]
    model = record.get("model") or {}
    if model.get("demes_file"):
        words.append("--demes=%s" % record_text(model["demes_file"]))
    elif model.get("name", "simplebottle") != "simplebottle":
        words.append("--model=%s" % model["name"])
    dfe = record_text(params.get("dfe") or "fixed")
    # "fixed" is also what a run without --dfe records; --dfe made the classes table.
    listed = record.get("tables")
    dfe_given = any(record_text(t).endswith(COMPANIONS["classes"][0]) for t in listed) \
        if isinstance(listed, list) else _option_in_record(record, "--dfe")
    if dfe != "fixed" or dfe_given:
        words.append("--dfe=%s" % dfe)
    if params.get("sample") is not None:
        words.append("--sample=%d" % field(params, "sample", int))
    for name, kind in _POSITIONAL:
        value = field(params, name, kind)
        # repr of a double is the shortest text that reads back as the same double
        words.append(repr(float(value)) if kind is float else "%d" % value)
    outfile = str(outfile)
    if not outfile:
        raise ValueError("the output file of the repeated run is empty")
    # A word that begins with '--' is an option: such a path is given as ./--name.
    words.append(os.path.join(".", outfile) if outfile.startswith("-") else outfile)
    return words
