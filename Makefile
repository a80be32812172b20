# make run   : install what is missing, build, start the program from run/ (kept by make clean)
# make test  : install what is missing, build, run every test
# make test SANITIZE=1 : the same under AddressSanitizer and UndefinedBehaviorSanitizer
# make test-only : run every test of the build already made, installing and building nothing: for a
#   shell without the network, as in scripts/without-network make test-only (README.md)
# make bench : build Release in build-bench/, then time koushin /s against curl and urlwatch
# make bench-latency / bench-https / bench-startup / bench-notification / bench-memory / bench-rtt /
#   bench-change : the other benchmarks (bench/README.md; bench-rtt needs root); make bench-all runs them
#   all, going on past a missed target
# make fuzz  : build the libFuzzer targets with clang and run each for FUZZ_SECONDS
# make lint  : clang-format and clang-tidy over the sources; any difference or finding fails
# make deb   : build the Debian package build-deb/koushin_<version>_<arch>.deb and run lintian on it

PRESET := default
ifeq ($(SANITIZE),1)
PRESET := sanitize
endif
BUILD_DIR := $(if $(filter sanitize,$(PRESET)),build-sanitize,build)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_BUILD_DIR ?= build-fuzz

.PHONY: deps configure build run test test-only clean
.PHONY: fuzz lint

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# The program keeps its settings and list beside itself, so it runs from run/, which no build step
# and no make clean touch: each make run puts the fresh build there (renamed into place, so that a
# copy still running keeps its own), and takes over files an earlier make run left in the build folder.
RUN_DIR := run
run: build
	@mkdir -p $(RUN_DIR)
	@for f in koushin.ini url.dat; do \
	    if [ -e $(BUILD_DIR)/$$f ] && [ ! -e $(RUN_DIR)/$$f ]; then cp -p $(BUILD_DIR)/$$f $(RUN_DIR)/$$f; fi; \
	done
	cp $(BUILD_DIR)/koushin $(RUN_DIR)/.koushin.new && mv -f $(RUN_DIR)/.koushin.new $(RUN_DIR)/koushin
	$(RUN_DIR)/koushin

CTEST := ctest --preset $(if $(filter sanitize,$(PRESET)),sanitize,testing) -j $(JOBS)
test: build
	$(CTEST)

test-only:
	$(CTEST)

fuzz:
	@scripts/install-deps fuzz
	CC=clang-14 CXX=clang++-14 cmake -S tests/fuzz -B $(FUZZ_BUILD_DIR) -G Ninja
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	tests/fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

lint: build
	@scripts/install-deps lint
	scripts/lint $(BUILD_DIR)

clean:
	rm -rf build build-sanitize build-deb

# The package is built from a copy of the tree in build-deb/, where dpkg-buildpackage also leaves the
# .deb, its debug symbols' package and the .changes beside it, and the tree stays clean.
DEB_DIR := build-deb
.PHONY: deb
deb:
	@scripts/install-deps deb
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/koushin
	tar -cf - --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./run --exclude=./.cache \
	    --exclude='./obj-*' --exclude=./debian/koushin --exclude=./debian/.debhelper . | tar -xf - -C $(DEB_DIR)/koushin
	cd $(DEB_DIR)/koushin && dpkg-buildpackage -b --no-sign -j$(JOBS)
	lintian --fail-on error,warning --pedantic --display-info $(DEB_DIR)/koushin_*.changes

BENCH_DIR ?= build-bench
.PHONY: bench bench-build bench-latency bench-https bench-startup bench-notification bench-memory bench-rtt bench-change bench-all
bench-build: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOUSHIN_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target koushin bare_qapplication same_limits

bench: bench-build
	bench/check $(BENCH_DIR)/koushin

bench-latency: bench-build
	bench/latency $(BENCH_DIR)/koushin

bench-https: bench-build
	bench/https $(BENCH_DIR)/koushin

bench-startup: bench-build
	bench/startup $(BENCH_DIR)/koushin $(BENCH_DIR)/bench/bare_qapplication

bench-notification: bench-build
	bench/notification $(BENCH_DIR)/koushin
bench-memory: bench-build
	bench/list-memory $(BENCH_DIR)/koushin
bench-rtt: bench-build
	bench/rtt $(BENCH_DIR)/koushin $(BENCH_DIR)/bench/same_limits

# bench-change also runs the noisy pages on the build of BEFORE (a commit; empty: none), made from
# git archive in $(BEFORE_DIR), for comparison.
BEFORE ?= b1e5107
BEFORE_DIR ?= $(BENCH_DIR)-before
bench-change: bench-build
	@set -e; if [ -n "$(BEFORE)" ]; then \
	    commit=$$(git rev-parse --verify "$(BEFORE)^{commit}"); \
	    if [ "$$(cat $(BEFORE_DIR)/commit 2>/dev/null)" != "$$commit" ]; then \
	        rm -rf $(BEFORE_DIR); mkdir -p $(BEFORE_DIR)/src; \
	        git archive "$$commit" | tar -x -C $(BEFORE_DIR)/src; echo "$$commit" >$(BEFORE_DIR)/commit; \
	    fi; \
	    cmake -S $(BEFORE_DIR)/src -B $(BEFORE_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOUSHIN_TESTS=OFF >/dev/null; \
	    cmake --build $(BEFORE_DIR)/build -j $(JOBS) --target koushin; \
	fi
	bench/change $(BENCH_DIR)/koushin $(if $(BEFORE),$(BEFORE_DIR)/build/koushin)

bench-all: bench-build
	-bench/check $(BENCH_DIR)/koushin
	-bench/latency $(BENCH_DIR)/koushin
	-bench/https $(BENCH_DIR)/koushin
	-bench/startup $(BENCH_DIR)/koushin $(BENCH_DIR)/bench/bare_qapplication
	-bench/notification $(BENCH_DIR)/koushin
	-bench/list-memory $(BENCH_DIR)/koushin
	-bench/rtt $(BENCH_DIR)/koushin $(BENCH_DIR)/bench/same_limits
	-bench/change $(BENCH_DIR)/koushin
