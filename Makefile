# Top-level entry points. Each installs the Debian packages its work needs on a fresh machine:
# example and program only the build tools and two header libraries, test everything the tests use
# (tools/install-deps.sh says which packages each need brings).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

.PHONY: all program build test example deps deps-build deps-test deps-r deps-check configure-build \
        configure-test clean bench verify-exp sanitize fuzz r-install r-check install

all: program

deps: deps-test
deps-build:
	@bash tools/install-deps.sh build
deps-test:
	@bash tools/install-deps.sh test
deps-r:
	@bash tools/install-deps.sh r
deps-check:
	@bash tools/install-deps.sh check

# A new build directory leaves the tests out (they need GoogleTest); configure-test turns them on.
configure-build: deps-build
	@[ -f $(BUILD)/CMakeCache.txt ] || $(CONFIGURE) -DBUILD_TESTING=OFF
configure-test: deps-test
	@grep -qx 'BUILD_TESTING:BOOL=ON' $(BUILD)/CMakeCache.txt 2>/dev/null || $(CONFIGURE) -DBUILD_TESTING=ON

# The program alone.
program: configure-build
	cmake --build $(BUILD) --target vordex -j $(JOBS)

# The program, the tests and the benchmarks.
build: configure-test
	cmake --build $(BUILD) -j $(JOBS)

# Every test; then the R package, installed into $(BUILD)/rlib, and its tests against the binary.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	bash tools/r-test.sh $(BUILD) $(JOBS)

# The program, its manual pages, shell completion and documentation under PREFIX (default
# /usr/local): PREFIX/bin/vordex, PREFIX/share/man/man1/vordex*.1, PREFIX/share/doc/vordex/.
install: configure-build
	cmake --build $(BUILD) --target vordex vordex_install_files -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The R package into R's own library (the first of .libPaths()): the engine sources copied in first.
r-install: deps-r
	bash tools/r-sources.sh
	R CMD INSTALL --preclean --clean r

# R CMD build and R CMD check --as-cran of the R package, then an install of its tarball without
# the header packages and its installed size (by hand, a few minutes; make test does not run it).
r-check: deps-check
	bash tools/r-check.sh $(BUILD) $(JOBS)

# Builds only the program it runs (not the tests and benchmarks that `build` and `test` build).
# A dialog run, then vordex link on CSV files (its table, JSON, CSV and picture).
example: program
	@bash tools/run-example.sh $(BUILD)/vordex
	@echo
	@bash tools/run-link-example.sh $(BUILD)/vordex

# Every benchmark: the criterion and exponential of the dialog run, each link method (engine and
# whole process); then the dialog run's whole-process times.
clean:
	rm -rf $(BUILD) build-*

# The benchmarks: the criterion, its gradient and the minimization (Google Benchmark, fastest and
# median of five repetitions), each vordex link method and vordex equate on the textbook example
# (the engine alone and a whole process),
# then the targets of the engine's speed, each with its ratio to the target (of_target), then whole
# runs of the largest example of each mode.
bench: build
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_FUNC|BM_DFUNC|BM_DFPMIN' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_Link|BM_Chain' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_Equate' \
	  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/vordex_bench --benchmark_filter='BM_CriterionPerItemPoint|BM_BatchTargets'
	bash tools/bench-run.sh $(BUILD)/vordex
	bash tools/bench-memory.sh $(BUILD)/vordex

verify-exp: configure-build
	cmake --build $(BUILD) --target verify_exp -j $(JOBS)
	$(BUILD)/verify/verify_exp

# ASan + UBSan build of the program and the whole test suite (build-sanitize/), then every test.
sanitize: deps-test
	@bash tools/sanitize.sh

# libFuzzer targets (build-fuzz/), each run for FUZZ_SECONDS (FUZZ_SEED fixes the inputs tried).
FUZZ_SECONDS ?= 60
FUZZ_SEED ?=
fuzz: deps-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_SEED=$(FUZZ_SEED) bash tools/fuzz.sh
