# Quadrivon top-level build. Every target installs what is missing first.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# CI (CI=true) compiles without full debug information: a cold two-core run must stay in budget.
DEBUG_INFO ?= $(if $(CI),OFF,ON)
# CI compiles the test programs in unity batches too (see tests/CMakeLists.txt): cold, parsing the
# same headers once per file costs more than the lost parallelism.
UNITY_TESTS ?= $(if $(CI),ON,OFF)
# ... and the libraries and other programs (see cmake/UnitySolo.cmake).
UNITY ?= $(if $(CI),ON,OFF)
# The tests type and shape non-ASCII text through outside programs (xdotool, hb-shape), which need
# a UTF-8 locale; a bare environment gets one.
LANG ?= C.UTF-8
export LANG

.PHONY: setup configure build test test-sanitize test-tsan demo sample-screen bench fuzz clean

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDV_DEBUG_INFO=$(DEBUG_INFO) -DQDV_UNITY_TESTS=$(UNITY_TESTS) -DQDV_UNITY=$(UNITY)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

# Tests that spend their time waiting (on a deadline, a stalled server or the C++ compiler) rather
# than running our code: the plain build runs them, the sanitizer build leaves them out.
WAITING_TESTS := SheetSourceExport\.(CompiledCppRebuildsTheSheet|SheetAndRoutineNamesCannotAddCode)|Deadline|TimeOut|Stalled

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, with only the programs it runs
# (the test programs and the demo). The checks against outside programs (label "outside") and the
# waiting tests already ran in the plain build. The demo must exit 0 too; fontconfig's process-long
# caches are suppressed as leaks. Clang compiles it: its libraries at -O1 take no longer to compile
# than GCC's at -O0, and run the suite in about half the time.
SANITIZE_CC ?= clang
SANITIZE_CXX ?= clang++
test-sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQDV_SANITIZE=ON -DQDV_BENCH=OFF -DQDV_OUTSIDE_TESTS=OFF \
	  -DCMAKE_C_COMPILER=$(SANITIZE_CC) -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DQDV_FUZZ_PLAIN=OFF \
	  -DQDV_DEBUG_INFO=$(DEBUG_INFO) -DQDV_UNITY_TESTS=$(UNITY_TESTS) -DQDV_UNITY=$(UNITY)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target quadrivon_test_programs demo
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt \
	  ctest -j $(JOBS) --output-on-failure -LE outside -E '$(WAITING_TESTS)'
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt ./$(ASAN_BUILD)/examples/demo/demo > /dev/null

# The formula engine under ThreadSanitizer, with three helper threads taking every wave and
# rebuild however small (QDV_FORMULA_HELPERS): any report fails the run. Its tests run in shards,
# one per core at a time (scripts/run_shards.sh): each test keeps about one core busy.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDV_TSAN=ON -DQDV_BENCH=OFF -DQDV_OUTSIDE_TESTS=OFF \
	  -DQDV_DEBUG_INFO=$(DEBUG_INFO) -DQDV_UNITY_TESTS=$(UNITY_TESTS) -DQDV_UNITY=$(UNITY)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tests_formula
	QDV_FORMULA_HELPERS=3 TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
	  bash scripts/run_shards.sh $(JOBS) ./$(TSAN_BUILD)/tests/tests_formula --gtest_brief=1

# The sample workbook (scripts/sample_workbook.py) in the VCL host's window when a display exists
# (FMX=1: the FireMonkey host's, fmxhost); otherwise rendered headless: its first screen to
# sample.png, every sheet to sample.pdf, and its cells printed.
DEMO_HOST := $(if $(filter-out 0,$(FMX)),fmxhost,vclhost)
# The interpreter that writes the sample: the first python3 on the PATH when it has openpyxl, else
# the system's, for which scripts/setup.sh installed it (a virtual environment or another python3
# ahead on the PATH need not have it). Expanded when a recipe runs, after setup.
SAMPLE_PYTHON = $(shell if python3 -c 'import openpyxl' 2>/dev/null; then echo python3; else echo /usr/bin/python3; fi)
demo: build
	$(SAMPLE_PYTHON) scripts/sample_workbook.py $(BUILD)/sample.xlsx
	@if { [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; } && [ -x $(BUILD)/examples/$(DEMO_HOST)/$(DEMO_HOST) ]; then \
	  echo "$(DEMO_HOST) $(BUILD)/sample.xlsx"; ./$(BUILD)/examples/$(DEMO_HOST)/$(DEMO_HOST) $(BUILD)/sample.xlsx; \
	else \
	  ./$(BUILD)/examples/demo/demo $(BUILD)/sample.xlsx $(BUILD)/sample.pdf --png $(BUILD)/sample.png --dump && \
	  echo "No display: wrote $(BUILD)/sample.png and $(BUILD)/sample.pdf"; \
	fi

# docs/sample-screen.png: the renderer's sample workbook (scripts/sample_workbook.py) painted by
# the demo's first screen.
sample-screen: setup configure
	cmake --build $(BUILD) -j $(JOBS) --target demo
	$(SAMPLE_PYTHON) scripts/sample_workbook.py $(BUILD)/sample.xlsx
	$(BUILD)/examples/demo/demo $(BUILD)/sample.xlsx --png docs/sample-screen.png

bench: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target quadrivon_benchmarks
	./$(BUILD)/bench/quadrivon_benchmarks

# libFuzzer targets, each for FUZZ_SECONDS (default 60); not part of CI. New inputs go to
# $(FUZZ_BUILD)/found/<name>, the seeds in fuzz/corpus/<name> stay as they are, a crash or hang
# input to $(FUZZ_BUILD)/crashes/<name>-*. An input that runs longer than 10 seconds, or takes
# more than 2 GB, is reported. Every target runs whatever the others found; the summary at the
# end lists each target's runs and result, and the make fails when any target found a problem.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQDV_FUZZ=ON -DQDV_BENCH=OFF -DQDV_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target quadrivon_fuzz_targets
	@mkdir -p $(FUZZ_BUILD)/crashes; rm -f $(FUZZ_BUILD)/fuzz-summary.txt; failed=0; \
	for target in $(FUZZ_BUILD)/fuzz/fuzz_*; do \
	  [ -x "$$target" ] || continue; \
	  name=$${target##*/fuzz_}; \
	  mkdir -p $(FUZZ_BUILD)/found/$$name; \
	  echo "== $$name"; \
	  if $$target -max_total_time=$${FUZZ_SECONDS:-60} -timeout=10 -rss_limit_mb=2048 \
	      -artifact_prefix=$(FUZZ_BUILD)/crashes/$$name- $(FUZZ_BUILD)/found/$$name fuzz/corpus/$$name \
	      > $(FUZZ_BUILD)/found/$$name.log 2>&1; then result=ok; else result=FOUND; failed=1; fi; \
	  runs=$$(grep -o 'Done [0-9]* runs' $(FUZZ_BUILD)/found/$$name.log | tail -1 | grep -o '[0-9]*'); \
	  [ -n "$$runs" ] || runs=$$(grep -o '^#[0-9]*' $(FUZZ_BUILD)/found/$$name.log | tail -1 | tr -d '#'); \
	  printf '%-16s %10s runs  %s\n' $$name "$${runs:-?}" $$result | tee -a $(FUZZ_BUILD)/fuzz-summary.txt; \
	done; \
	echo "== summary"; cat $(FUZZ_BUILD)/fuzz-summary.txt; \
	if [ $$failed -ne 0 ]; then echo "fuzzing found problems: see $(FUZZ_BUILD)/crashes and found/<name>.log"; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
