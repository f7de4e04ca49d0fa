#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer)
# and runs each for SECONDS seconds (default 20) from its seed corpus in fuzz/corpus/<target>/
# (and the further seeds named below).
# Fails when a target finds a crash, a leak, a timeout or undefined behaviour; the input that
# shows it is kept as FUZZ_BUILD/findings/<target>/crash-* (or leak-*, timeout-*).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=${FUZZ_BUILD:-build/fuzz}
jobs=${JOBS:-$(nproc)}
targets=(cli_fuzz split_fuzz tables_fuzz demes_fuzz)
# Further seeds of a target, read but never written: the demes reader starts from the
# format's test suite and the shipped models.
declare -A seeds=([demes_fuzz]="tests/fixtures/demes/test-cases/valid tests/fixtures/demes/test-cases/invalid tests/fixtures/demes/examples models")

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DBURDENSIM_CHECK_INVARIANTS=ON \
  -DCMAKE_C_COMPILER=clang -DBURDENSIM_FUZZ=ON -DBURDENSIM_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

status=0
summary=()
for t in "${targets[@]}"; do
  work="$build/findings/$t"
  rm -rf "$work" && mkdir -p "$work/corpus"
  log="$work/log.txt"
  # New inputs go to the scratch corpus (first directory); the committed seeds stay as they are.
  dict=(); [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  if "$build/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=20000 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "fuzz/corpus/$t" ${seeds[$t]:-} >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$t: ${runs:-?} executions in ${seconds} s, $result")
done
printf '%s\n' "${summary[@]}"
exit $status
