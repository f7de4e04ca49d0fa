# Front door: each target configures and builds what it needs.
BUILD      ?= build/release
SAN_BUILD  ?= build/sanitize
JOBS       ?= $(shell nproc)
EXAMPLE    ?= example-output.tsv
# Extra arguments for configuring a build, e.g. CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON.
CMAKE_ARGS ?=
# The directories of the build's own makes are not news.
MAKEFLAGS  += --no-print-directory

.PHONY: all build run test test-sanitize check-paths clean verify verify-quick bench bench-fast fuzz memcheck

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release --log-level=WARNING $(CMAKE_ARGS)

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBURDENSIM_SANITIZE=ON $(CMAKE_ARGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# An example: a 10 kb locus under weak purifying selection over the whole history. Only the
# simulator is built (no test framework needed), its build log shown only when it fails.
run: $(BUILD)/CMakeCache.txt
	@echo "building burdensim in $(BUILD) ..."
	@cmake --build $(BUILD) -j $(JOBS) --target burdensim >$(BUILD)/run-build.log 2>&1 || \
	  { cat $(BUILD)/run-build.log; exit 1; }
	./$(BUILD)/burdensim --seed 20261222 1.5e-8 -0.001 0.5 10000 20000 5000 10 1 $(EXAMPLE) \
	  >$(basename $(EXAMPLE)).stdout
	@echo "the last summary lines (generation, sizes, pi and additive burden of both populations):"
	@tail -n 4 $(basename $(EXAMPLE)).stdout
	@echo "output table written to $(EXAMPLE), its provenance to $(EXAMPLE).json, all summary lines to $(basename $(EXAMPLE)).stdout"

test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize: $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The reference numbers on every path: the vector trials, the scalar trials and a build on
# the platform's random(), compared byte for byte (after make build and make test-sanitize).
check-paths:
	bash tests/paths/check.sh $(BUILD) $(SAN_BUILD)

# Replicate runs compared with population-genetics theory (Debian's python3-numpy and
# python3-matplotlib): the full suite writes verification/report/, the quick one verification/report-quick/.
verify: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim
	/usr/bin/python3 verification/verify.py --binary $(BUILD)/burdensim
	/usr/bin/python3 verification/verify.py --fast --binary $(BUILD)/burdensim

verify-quick: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim
	/usr/bin/python3 verification/verify.py --quick --binary $(BUILD)/burdensim
	/usr/bin/python3 verification/verify.py --quick --fast --binary $(BUILD)/burdensim

# Whole runs of this build against the baseline build (BENCH_REPS repetitions, default 3), and
# the micro-benchmarks (Debian's libbenchmark-dev) beside their floors.
bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim burden_bench
	python3 bench/whole_run.py $(BUILD)/burdensim
	./$(BUILD)/burden_bench

# The fast mode against a plain numpy script of the model (Debian's python3-numpy) on a 1 Mb
# neutral locus, on 1, 2, 4 and 8 threads (BENCH_REPS repetitions, interleaved), then a 250 Mb
# locus on all allowed processors (a few minutes).
bench-fast: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim
	/usr/bin/python3 bench/fast.py $(BUILD)/burdensim --chromosome --checkpoint

# Every fuzz target for FUZZ_SECONDS each (clang with libFuzzer), failing on any finding.
FUZZ_SECONDS ?= 20
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

# A small simulation and the unit-test executables under valgrind's memcheck.
memcheck: build
	bash tests/valgrind/check.sh $(BUILD)

clean:
	rm -rf build
