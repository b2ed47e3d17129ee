# Quick start:
#   make demo     installs what is missing, builds, starts the program against the virtual instrument
#   make test     installs what is missing, builds, runs the whole test suite of the normal
#                 build (in $(BUILD_DIR)); quick enough to run before every commit
#   make check    make test, then builds the benchmarks, runs the remote-control benchmark
#                 briefly, and runs test-asan, test-tsan and fuzz
#                 below (what CI runs)
#   make test-asan  the whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer, leak
#                 detection on (in $(BUILD_DIR)-asan)
#   make test-tsan  the virtual instrument's tests with ThreadSanitizer (in $(BUILD_DIR)-tsan)
#   make fuzz     builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 20)
#   make package  installs what is missing, builds, writes the Debian package to $(BUILD_DIR)/package/
BUILD_DIR ?= build
ASAN_DIR ?= $(BUILD_DIR)-asan
TSAN_DIR ?= $(BUILD_DIR)-tsan
JOBS ?= $(shell nproc)
# The sanitizer runs: every finding fails the test that made it.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

.PHONY: demo test check test-asan test-tsan build deps bench package clean fuzz

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DTAVILON_WERROR=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	./$(BUILD_DIR)/tavilon --simulate

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Everything, one after the other (each build uses every core); the first
# failure stops the run.
check:
	$(MAKE) test
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	./$(BUILD_DIR)/bench/bench_remote 20 2
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) fuzz

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the packaging checks, which install and package the programs, are left to
# the normal build).
test-asan: deps
	cmake -S . -B $(ASAN_DIR) -DTAVILON_WERROR=ON -DTAVILON_BENCH=OFF -DTAVILON_SANITIZE=address,undefined
	cmake --build $(ASAN_DIR) -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS) -E '^packaging_'

# The virtual instrument's tests (its server has a thread of its own) with
# ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DTAVILON_WERROR=ON -DTAVILON_BENCH=OFF -DTAVILON_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j $(JOBS) --target tests_sim tavilon-sim
	$(SANITIZER_ENV) ctest --test-dir $(TSAN_DIR) --output-on-failure -R '^tests_sim$$'

FUZZ_SECONDS ?= 20
fuzz: deps
	./scripts/fuzz $(FUZZ_SECONDS) $(CURDIR)/$(BUILD_DIR)-fuzz

package: build
	cmake --build $(BUILD_DIR) --target package

bench: build
	cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(BUILD_DIR)-fuzz
