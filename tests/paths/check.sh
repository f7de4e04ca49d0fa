#!/usr/bin/env bash
# The reference stream gives the same numbers on every path: the vector trials (the default
# build on a processor with AVX2), the scalar trials (BURDENSIM_NO_AVX2=1), and a build on
# the platform's random() (build/platform-random, made here). Each path runs the golden
# tests and the deviates' tests, then one long run at speed-up 1 on all three paths, and one
# long run of a short locus under AddressSanitizer with the internal rules checked, are
# compared byte for byte with the default build's.
#   tests/paths/check.sh [RELEASE_BUILD [SANITIZE_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/../.."
release=${1:-build/release}
sanitize=${2:-build/sanitize}
platform=build/platform-random
jobs=${JOBS:-$(nproc)}
for b in "$release" "$sanitize"; do
  [ -x "$b/burdensim" ] || { echo "no $b/burdensim: build it first (make build, make test-sanitize)"; exit 2; }
done

elapsed() { echo "$(( $(date +%s) - $1 )) s"; }

start=$(date +%s)
cmake -S . -B "$platform" -DCMAKE_BUILD_TYPE=Release -DBURDENSIM_PLATFORM_RANDOM=ON >/dev/null
cmake --build "$platform" -j "$jobs" --target burdensim test_golden test_gds_binomial \
  test_gds_gamma test_gds_reference >/dev/null
echo "paths: platform-random build made in $(elapsed "$start")"

start=$(date +%s)
tests='^test_(golden|gds_binomial|gds_gamma|gds_reference)$'
(cd "$release" && BURDENSIM_NO_AVX2=1 ctest -R "$tests" --output-on-failure -j "$jobs" | tail -n 1)
(cd "$platform" && ctest -R "$tests" --output-on-failure -j "$jobs" | tail -n 1)
echo "paths: golden and deviate tests on the scalar and platform paths in $(elapsed "$start")"

scratch=$(mktemp -d /tmp/burdensim-paths-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# A long run at speed-up 1 on the three paths at once.
run=(--seed 11 1.5e-8 0 0.5 400000 20000 20000 1 1)
start=$(date +%s)
"$release/burdensim" "${run[@]}" "$scratch/vector.tsv" >"$scratch/vector.out" &
BURDENSIM_NO_AVX2=1 "$release/burdensim" "${run[@]}" "$scratch/scalar.tsv" >"$scratch/scalar.out" &
"$platform/burdensim" "${run[@]}" "$scratch/platform.tsv" >"$scratch/platform.out" &
wait %1 && wait %2 && wait %3
for p in scalar platform; do
  cmp "$scratch/vector.tsv" "$scratch/$p.tsv" && cmp "$scratch/vector.out" "$scratch/$p.out" ||
    { echo "paths: the $p path differs from the vector path on: burdensim ${run[*]}" >&2; exit 1; }
done
echo "paths: burdensim ${run[*]}: identical tables ($(wc -l < "$scratch/vector.tsv") lines) on the vector, scalar and platform paths in $(elapsed "$start")"

# Many generations of a short locus under AddressSanitizer, with the stream's rules checked.
run=(--seed 5 1.5e-8 0 0.5 5000 50000 50000 1 1)
start=$(date +%s)
"$sanitize/burdensim" "${run[@]}" "$scratch/sanitize.tsv" >"$scratch/sanitize.out"
"$release/burdensim" "${run[@]}" "$scratch/release.tsv" >"$scratch/release.out"
cmp "$scratch/sanitize.tsv" "$scratch/release.tsv" && cmp "$scratch/sanitize.out" "$scratch/release.out" ||
  { echo "paths: the sanitizer build differs from the release build on: burdensim ${run[*]}" >&2; exit 1; }
echo "paths: burdensim ${run[*]}: clean under AddressSanitizer and identical to the release build in $(elapsed "$start")"
