"""Read a burdensim output table into its statistics rows and its histogram block.

An output table is a header line, one tab-separated statistics row per reporting
generation, then (after an empty line) the histogram block: a header
"lower upper pop0 pop1" and one line per frequency bin. A run that was stopped
early keeps its rows but has no histogram block; `read_output` then returns
`hist` as None.

    >>> out = read_output("out.tsv")
    >>> out.stats["absolute_gen"], out.stats["pi0"]
    >>> out.hist["lower"], out.hist["pop1"]

Every column is a numpy array in file order; whole-number columns are int64,
the rest float64 ("nan" and "-nan" read as NaN).
"""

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


class OutputFormatError(ValueError):
    """The file is not a burdensim output table; the message names the line."""


@dataclass
class Output:
    """The two parts of an output table."""
    columns: List[str]
    stats: Dict[str, np.ndarray]
    hist: Optional[Dict[str, np.ndarray]]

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

    def step_speedup(self):
        """The generations per step of the step that made each row (SPEEDUP1 up to the
        first step at or after generation -BURNIN2 - 1, SPEEDUP2 after it)."""
        if len(self) == 0:
            return np.zeros(0, dtype=np.int64)
        _, k1, k2, change, _ = self._schedule()
        return np.where(self.stats["absolute_gen"] <= change, k1, k2)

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


def _table(names, rows, first_line, int_columns, source):
    """Columns of `rows` (lists of strings) as numpy arrays keyed by name."""
    out = {}
    for j, name in enumerate(names):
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


def read_output(path):
    """Read the output table at `path` (see parse_output)."""
    with open(path, "r", encoding="ascii") as f:
        return parse_output(f.readlines(), source=str(path))
