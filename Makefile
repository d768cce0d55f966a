# Top-level entry points. Both do all set-up on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test example deps clean bench verify-exp sanitize fuzz r-install

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test; then the R package, installed into $(BUILD)/rlib, and its tests against the binary.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	bash tools/r-test.sh $(BUILD) $(JOBS)

# The R package into R's own library (the first of .libPaths()): the engine sources copied in first.
r-install:
	@$(MAKE) --no-print-directory deps
	bash tools/r-sources.sh
	R CMD INSTALL --preclean --clean r

# Builds only the program it runs (not the tests and benchmarks that `build` and `test` build).
example: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target vordex -j $(JOBS)
	@bash tools/run-example.sh $(BUILD)/vordex

# Every benchmark: the criterion and exponential of the dialog run, each link method (engine and
# whole process); then the dialog run's whole-process times.
clean:
	rm -rf $(BUILD) build-*

# The benchmarks: the criterion, its gradient and the minimization (Google Benchmark, fastest and
# median of five repetitions), each vordex link method and vordex equate on the textbook example
# (the engine alone and a whole process),
# then whole runs of the largest example of each mode.
bench: build
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_FUNC|BM_DFUNC|BM_DFPMIN' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_Link|BM_Chain' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_Equate' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bash tools/bench-run.sh $(BUILD)/vordex
	bash tools/bench-memory.sh $(BUILD)/vordex

verify-exp: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target verify_exp -j $(JOBS)
	$(BUILD)/verify/verify_exp

# ASan + UBSan build of the program and the whole test suite (build-sanitize/), then every test.
sanitize:
	@$(MAKE) --no-print-directory deps
	@bash tools/sanitize.sh

# libFuzzer targets (build-fuzz/), each run for FUZZ_SECONDS (FUZZ_SEED fixes the inputs tried).
FUZZ_SECONDS ?= 60
FUZZ_SEED ?=
fuzz:
	@$(MAKE) --no-print-directory deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SEED=$(FUZZ_SEED) bash tools/fuzz.sh
