# Quick start:
#   make demo     installs what is missing, builds, starts the program against the virtual instrument
#   make test     installs what is missing, builds, runs the whole test suite
#   make package  installs what is missing, builds, writes the Debian package to $(BUILD_DIR)/package/
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: demo test build deps bench package clean

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DTAVILON_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	./$(BUILD_DIR)/tavilon --simulate

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure

package: build
	cmake --build $(BUILD_DIR) --target package

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR)
