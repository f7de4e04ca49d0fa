# Front door: each target configures and builds what it needs.
BUILD      ?= build/release
SAN_BUILD  ?= build/sanitize
JOBS       ?= $(shell nproc)
EXAMPLE    ?= example-output.tsv

.PHONY: all build run test test-sanitize clean verify verify-quick bench bench-fast fuzz memcheck

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBURDENSIM_SANITIZE=ON

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# An example: a 10 kb locus under weak purifying selection over the whole history.
run: build
	./$(BUILD)/burdensim --seed 20261222 1.5e-8 -0.001 0.5 10000 20000 5000 10 1 $(EXAMPLE)
	@echo "output table written to $(EXAMPLE)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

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

# Whole runs of this build against the baseline build (BENCH_REPS repetitions, default 3),
# the micro-benchmarks (Debian's libbenchmark-dev) beside their generator-only floors, and the
# fast mode against the reference mode (bench-fast alone).
bench: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim burden_bench
	python3 bench/whole_run.py $(BUILD)/burdensim
	./$(BUILD)/burden_bench
	python3 bench/fast.py $(BUILD)/burdensim

# The fast mode against the reference mode on a 1 Mb neutral locus, and on 1 to 8 threads
# (BENCH_REPS repetitions of each fast run; the one reference run takes several minutes).
bench-fast: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target burdensim
	python3 bench/fast.py $(BUILD)/burdensim

# Every fuzz target for FUZZ_SECONDS each (clang with libFuzzer), failing on any finding.
FUZZ_SECONDS ?= 20
fuzz:
	bash fuzz/run.sh $(FUZZ_SECONDS)

# A small simulation and the unit-test executables under valgrind's memcheck.
memcheck: build
	bash tests/valgrind/check.sh $(BUILD)

clean:
	rm -rf build
