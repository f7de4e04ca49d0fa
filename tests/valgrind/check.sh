#!/usr/bin/env bash
# Memory check under valgrind's memcheck: one small simulation run, and every unit-test
# executable of a build (default build/release). Fails on any memcheck error and on any
# definitely or indirectly lost block. Blocks still reachable at exit are the caches that
# live for the process and are not counted.
#
# Left out: test_statsubs_accuracy (numbers, and minutes under memcheck), test_golden and
# test_bad_input, and the Binary.* tests of test_cli, which run the
# simulator as a child process (the simulator itself is checked by the run below), and the
# multi-threaded History.FastPassMatchesItsPlainForm (see below). Death
# tests fork, and the child runs under memcheck too (one log per process): a memory error
# in any process fails the job, leaks count in the test process itself only, since a
# death-test child ends by the documented abort with its scratch blocks still held.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build/release}
jobs=${JOBS:-$(nproc)}
[ -x "$build/burdensim" ] || { echo "no $build/burdensim: build first (make build)"; exit 2; }
build=$(cd "$build" && pwd)

logs=$(mktemp -d /tmp/burdensim-valgrind-XXXXXX)
trap 'rm -rf "$logs"' EXIT  # the failures' logs are printed before it goes
memcheck=(valgrind -q --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
          --track-origins=yes --trace-children=no)

# One job: name, working directory, command. Writes its log and a status line.
run_one() {
  local name=$1 dir=$2
  shift 2
  if (cd "$dir" && "${memcheck[@]}" --log-file="$logs/$name.%p.vg" "$@" >"$logs/$name.out" 2>&1) &&
     ! cat "$logs/$name".*.vg | grep -qE "$memory_errors"; then
    echo "ok      $name"
  else
    echo "FAILED  $name (logs: $logs/$name.*.vg)"
  fi
}

# The headings of memcheck's reports other than leaks.
memory_errors='Invalid (read|write|free|delete)|Mismatched free|uninitialised|Syscall param|overlap|Argument .* of function|Illegal memory pool|fishy'

jobs_list=()
sim_dir="$logs/sim"
mkdir -p "$sim_dir"
jobs_list+=("simulation|$sim_dir|$build/burdensim --seed 7 2e-8 -0.01 0.3 2000 6000 3000 10 1 out.tsv")
for t in "$build"/test_*; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  case $name in
    # test_statsubs_accuracy compares numbers with 50-digit references, not memory: minutes here.
    test_golden | test_bad_input | test_statsubs_accuracy) continue ;;
    test_cli) filter=--gtest_filter=-Binary.* ;;
    # Memcheck runs one thread at a time, and the fast pass's workers wait for each other
    # between steps: the multi-threaded plain-form comparison runs for tens of minutes here.
    # The sanitizer build runs it, and test_fast_drift covers the pass's memory under memcheck.
    test_history) filter=--gtest_filter=-History.FastPassMatchesItsPlainForm ;;
    *) filter= ;;
  esac
  jobs_list+=("$name|$root/tests|$t $filter")
done

export -f run_one
export logs memory_errors
# The reference deviates' stress test checks values, not memory: a small share of it is enough here.
export BURDEN_STRESS_SCALE=0.02
export MEMCHECK="${memcheck[*]}"
results=$(printf '%s\n' "${jobs_list[@]}" | xargs -P "$jobs" -I{} bash -c '
  IFS="|" read -r name dir cmd <<<"{}"
  read -r -a memcheck <<<"$MEMCHECK"
  run_one "$name" "$dir" $cmd')
echo "$results" | sort
if grep -q '^FAILED' <<<"$results"; then
  for f in $(sed -n 's/^FAILED  \([^ ]*\) .*/\1/p' <<<"$results"); do
    echo "---- $f"
    cat "$logs/$f".*.vg | head -n 60
    tail -n 20 "$logs/$f.out"
  done
  exit 1
fi
# The simulation's table must be complete, so the run above did the whole work.
grep -q $'^lower\tupper\tpop0\tpop1$' "$sim_dir/out.tsv"
echo "memcheck: no errors and no leaks"
