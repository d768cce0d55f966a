# Top-level entry points. Both do all set-up on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test example deps clean bench verify-exp sanitize fuzz

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	@$(MAKE) --no-print-directory deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

example: build
	@bash tools/run-example.sh $(BUILD)/vordex

clean:
	rm -rf $(BUILD) build-*

verify-exp: build
	$(BUILD)/verify/verify_exp
