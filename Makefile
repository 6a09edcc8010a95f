# The two commands: `make run` and `make test`. Everything else is built on them.
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
# Clones in other folders (CI) reuse earlier compiles: the folder is left out of the hash.
export CCACHE_NOHASHDIR := 1
CMAKE_FLAGS ?=
BUILD := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
BENCH_BUILD := build-release
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
# Release build of what is installed and packaged (no tests, no benchmarks).
PACKAGE_BUILD := build-package
PREFIX ?= /usr/local

.PHONY: all deps deps-package deps-test build build-tests run test test-plain test-asan test-tsan bench fuzz \
	check-format tidy package install uninstall clean

all: build

# What building and running the program needs; `deps-test` adds the test tools and the real desktops
# the tests run it under, `deps-package` what makes the Debian package.
deps:
	@scripts/install-deps
deps-package:
	@scripts/install-deps --package
deps-test:
	@scripts/install-deps --test

# build/ is shared by `make run` and `make test`. Made first by `make run` or `make build` on a
# machine without the test set, it has no tests (their libraries are missing); `make test` turns
# them on in the same folder.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCORVELLA_TESTS=$$(scripts/install-deps --test --check && echo ON || echo OFF) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-tests: deps-test $(BUILD)/build.ninja
	@grep -qx 'CORVELLA_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCORVELLA_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

# Runs the program; with no display it mirrors the status title in the terminal. Builds the
# program alone: the tests and fuzz programs are left to `make test`.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target corvella
	$(BUILD)/corvella $(ARGS)

test: check-format test-plain test-asan

# Every tracked C++ file laid out as .clang-format says; names those that are not, before the
# long runs. `scripts/check-format --fix` lays them out.
check-format: deps-test
	scripts/check-format

# The bugprone and performance checks of .clang-tidy over every file of the plain build, tests
# included; about 17 processor-minutes, so not part of `make test`.
tidy: build-tests
	scripts/tidy $(BUILD) $(JOBS)

test-plain: build-tests
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps-test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLA_SANITIZE=ON $(CMAKE_FLAGS)

# The install and package checks look at what is shipped, which is the plain build's: packing
# a sanitizer build (twice the size, linked with the sanitizer runtime) checks nothing more.
test-asan: deps-test $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) -LE install

$(TSAN_BUILD)/build.ninja: | deps-test
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLA_SANITIZE_THREAD=ON $(CMAKE_FLAGS)

# The suites that run threads (label `threads`: the metrics endpoint, memory clean-up, dispatch,
# the D-Bus suite) under ThreadSanitizer; tests/tsan.supp names what is inside Qt and the C libraries.
# The drawn icons (corvella_install_files) are built too: the panel item's test looks for them.
test-tsan: deps-test $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target corvella corvella_tests corvella_dbus_tests corvella_install_files
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1 history_size=4 die_after_fork=0" \
	  ctest -L threads --output-on-failure --no-tests=error -j $(JOBS)

$(BENCH_BUILD)/build.ninja: | deps-test
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_TESTS=OFF -DCORVELLA_BENCH=ON $(CMAKE_FLAGS)

bench: deps-test $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@for b in $(BENCH_BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b; done

$(FUZZ_BUILD)/build.ninja: | deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVELLA_FUZZ=ON -DCORVELLA_TESTS=OFF $(CMAKE_FLAGS)

# A longer libFuzzer run of every target, starting from its corpus (new finds go to a scratch dir).
fuzz: deps-test $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/tests/*_fuzz; do n=$$(basename $$f); mkdir -p $(FUZZ_BUILD)/found/$$n; \
	  echo "== $$n ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/found/$$n tests/fuzz/corpus/$$n || exit 1; done

$(PACKAGE_BUILD)/build.ninja: | deps
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_TESTS=OFF $(CMAKE_FLAGS)

# corvella_<version>-<revision>_<arch>.deb in this folder: `apt-get install ./corvella_*.deb`.
package: deps-package $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target package
	cp $(PACKAGE_BUILD)/corvella_*.deb .

# Installs under PREFIX (default /usr/local), staged under DESTDIR when given.
install: deps $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(PACKAGE_BUILD) --prefix "$(PREFIX)" --strip

# Removes what the last `make install` put in place.
uninstall:
	DESTDIR="$(DESTDIR)" cmake --build $(PACKAGE_BUILD) --target uninstall

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
