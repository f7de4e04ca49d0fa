#!/usr/bin/env bash
# A tiny sweep through the workflow's slurm profile on a one-node cluster started here (and
# stopped on every way out): every simulation must go through sbatch as a job of its own and
# complete, the summaries and plots must exist; then a simulation made to fail must be reported,
# resubmitted once with twice the memory, and leave none of its outputs.
#
#   bash tests/cluster/sweep.sh BURDENSIM
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: sweep.sh BURDENSIM" >&2; exit 2; }
binary="$(realpath -- "$1")"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
cluster="$work/cluster"
trap 'bash "$repo/tests/cluster/stop.sh" "$cluster"; rm -rf "$work"' EXIT
fail() { echo "cluster sweep: $*" >&2; exit 1; }

t0=$(date +%s%N)
bash "$repo/tests/cluster/start.sh" "$cluster"
echo "cluster start-up: $(( ($(date +%s%N) - t0) / 1000000 )) ms"
export SLURM_CONF="$cluster/slurm.conf"

# The jobs of the cluster so far whose names begin with $1: "NAME STATE MEMORY" lines.
jobs_named() {
  scontrol show job -o 2>/dev/null | grep -o 'JobName=[^ ]*\|JobState=[^ ]*\|MinMemoryNode=[^ ]*' |
    sed 's/^[A-Za-z]*=//' | paste -d ' ' - - - | awk -v p="$1" 'index($1, p) == 1' || true
}
sweep() {  # DIRECTORY CONFIG [TARGET ...] --config KEY=VALUE ...
  local dir="$1" config="$2"; shift 2
  snakemake -s "$repo/workflow/Snakefile" --profile "$repo/workflow/profiles/slurm" \
    --configfile "$repo/workflow/config/$config" --directory "$dir" "$@"
}

# One set of a 2 kb locus, one of a 4 kb genome in two chunks; two replicates: six simulations.
sweep "$work/sweep" tiny-split.yaml --config burdensim="$binary" >"$work/sweep.log" 2>&1 ||
  { tail -n 40 "$work/sweep.log"; fail "the sweep failed"; }
submitted=$(jobs_named simulate)
echo "$submitted"
[ "$(echo "$submitted" | grep -c .)" -eq 6 ] || fail "expected 6 simulation jobs"
for name in simulate.whole.0 simulate.whole.1 simulate_chunk.split.0.0 simulate_chunk.split.0.1 \
            simulate_chunk.split.1.0 simulate_chunk.split.1.1; do
  echo "$submitted" | grep -q "^$name COMPLETED " || fail "job $name did not complete"
done
[ -z "$(jobs_named "" | grep -v '^simulate')" ] || fail "jobs other than simulations were submitted"
results="$work/sweep/results"
for f in summary.tsv summaries/whole.tsv summaries/split.tsv plots/whole.png plots/split.png \
         plots/sets.png runs/split/rep1.tsv runs/split/rep1.tsv.loci.tsv runs/split/rep1.tsv.json; do
  [ -s "$results/$f" ] || fail "$f is missing"
done

# A run that writes its tables and then exits 3, as a crash after the last row would.
printf '#!/bin/sh\n"%s" "$@"\nexit 3\n' "$binary" >"$work/crashing"
chmod +x "$work/crashing"
if sweep "$work/fail" tiny.yaml results/runs/additive/rep0.tsv \
     --config burdensim="$work/crashing" replicates=1 >"$work/fail.log" 2>&1; then
  fail "a failing simulation was not reported"
fi
grep -q "Error in rule simulate" "$work/fail.log" || { tail -n 30 "$work/fail.log"; fail "no error reported"; }
failed=$(jobs_named simulate.additive.0)
echo "$failed"
[ "$(echo "$failed" | awk '$2 == "FAILED"' | grep -c .)" -eq 2 ] || fail "expected two failed attempts"
first=$(echo "$failed" | awk 'NR == 1 { print $3 + 0 }')
second=$(echo "$failed" | awk 'NR == 2 { print $3 + 0 }')
[ "$second" -eq $((2 * first)) ] || fail "the resubmission asked for ${second}M, not twice ${first}M"
left=$(find "$work/fail/results/runs" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "the failed run left $left"
echo "cluster sweep: 6 simulations as SLURM jobs, the failure reported and cleaned up"
