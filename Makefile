# Entry points for a fresh machine:
#   make demo   build the plug-in and its host, list and extract a sample archive
#   make test   check formatting, build and run every test suite (native, asan, tsan, win32 under wine, fuzzers)
# Other targets: build, python, install, uninstall, dist-win32, bench, fuzz, soak, memcheck,
# test-load, format, clean.

JOBS ?= $(shell nproc)
ARCHIVE ?=
PASS ?=
OUT ?= demo-out
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
LOAD_RUNS ?= 1

NATIVE_PACKAGES := cmake make g++ googletest libgtest-dev zlib1g-dev libcli11-dev pkg-config libdivsufsort-dev \
	libfuse3-dev fuse3 libcpp-httplib-dev nlohmann-json3-dev fio
# The Python module and its tests, the manual page check (man -l renders with
# groff), the completions' checks and the Windows folder's .zip; gca browse's
# page suite drives Debian's headless Chromium (with a Japanese font for the
# names it shows).
PYTHON_PACKAGES := python3 python3-dev pybind11-dev python3-pytest python3-setuptools python3-wheel \
	python3-build python3-venv man-db groff-base zip bash-completion zsh \
	chromium chromium-driver python3-selenium fonts-ipafont-gothic
WIN32_PACKAGES := g++-mingw-w64-i686 wine wine32:i386
BENCH_PACKAGES := libbenchmark-dev libbz2-dev liblzma-dev libzstd-dev bzip2 xz-utils zstd gnuplot-nox \
	hyperfine jq time lbzip2 pbzip2 7zip
BENCH_TARGETS := gca python bench_codec bench_crypto bench_report
FUZZ_PACKAGES := clang libclang-rt-14-dev
MEMCHECK_PACKAGES := valgrind
LOAD_PACKAGES := stress-ng

ENSURE := scripts/ensure-packages.sh
# wine prints start-up chatter on stderr and wants a prefix of its own.
export WINEDEBUG := -all
export WINEPREFIX ?= $(CURDIR)/build/wineprefix

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps-native deps-demo deps-win32 deps-fuzz deps-memcheck build-native build-asan \
	build-tsan build-win32 build-fuzz build python install uninstall completions dist-win32 demo \
	test-native test-asan test-tsan test-win32 test-fuzz test test-load fuzz memcheck bench soak clean \
	deps-format format format-check

all: build

deps-native:
	@$(ENSURE) $(NATIVE_PACKAGES) $(PYTHON_PACKAGES)
# What configuring the native build needs, and nothing for the tests.
deps-demo:
	@$(ENSURE) $(NATIVE_PACKAGES)
deps-win32:
	@$(ENSURE) $(WIN32_PACKAGES)
deps-fuzz:
	@$(ENSURE) $(FUZZ_PACKAGES)
deps-memcheck:
	@$(ENSURE) $(MEMCHECK_PACKAGES)

# CI treats compiler warnings as errors.
CMAKE_FLAGS := $(if $(filter true,$(CI)),-DDUV_WERROR=ON)

build/%/CMakeCache.txt:
	@cmake --preset $* $(CMAKE_FLAGS) >/dev/null

build-native: deps-native build/native/CMakeCache.txt
	cmake --build --preset native -j $(JOBS)
build-asan: deps-native build/asan/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
# Only the programs that run threads (see the tsan presets).
build-tsan: deps-native build/tsan/CMakeCache.txt
	cmake --build --preset tsan -j $(JOBS)
build-win32: deps-native deps-win32 build/win32/CMakeCache.txt
	cmake --build --preset win32 -j $(JOBS)

build-fuzz: deps-native deps-fuzz build/fuzz/CMakeCache.txt
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers

build: build-native

# The Python module, importable with PYTHONPATH=build/native/python.
python: deps-native build/native/CMakeCache.txt
	cmake --build --preset native -j $(JOBS) --target python

# bin/gca, the Python module (in the system python3's module folder below
# PREFIX), the manual page and the bash and zsh completions; DESTDIR stages
# them elsewhere. uninstall removes exactly what the last install wrote, and
# the folders it made for it once they are empty.
install: build-native
	DESTDIR="$(DESTDIR)" scripts/install-tree.sh install build/native "$(PREFIX)"
uninstall:
	@DESTDIR="$(DESTDIR)" scripts/install-tree.sh uninstall build/native "$(PREFIX)"

# The bash and zsh completions and the manual page's synopsis, written from
# the options gca's parser accepts (the manual's test fails when they differ).
completions: build-native
	scripts/make-completions.py build/native/gca

# For Windows users: gca.exe and DUV.uve with a readme in build/dist-win32/,
# and the same folder as build/dist-win32.zip; checked under wine from there.
dist-win32: build-win32
	scripts/wine-session.sh scripts/dist-win32.sh build/win32 build/dist-win32

# PASS reaches duvhost through the environment (GCA_PASSPHRASE), never on a
# command line; $(value) keeps a '$' in it as it is.
ifneq ($(value PASS),)
demo: export GCA_PASSPHRASE = $(value PASS)
endif
# Builds only what the demo runs (duvhost, the plug-in and the stand-in
# core.dll it loads); the build's output goes to build/native/demo-build.log
# and is shown only when the build fails, so the demo is all that is printed.
demo: deps-demo build/native/CMakeCache.txt
	@cmake --build --preset native -j $(JOBS) --target duvhost >build/native/demo-build.log 2>&1 \
		|| { cat build/native/demo-build.log >&2; exit 1; }
	@scripts/demo.sh build/native "$(ARCHIVE)" "$(OUT)"

# The corpus of scripts/make-corpus.sh, assembled once (a few minutes) and
# kept: the writer's suite codes real files of it in every build, and make
# bench measures on it.
CORPUS := build/corpus/MANIFEST.sha256
$(CORPUS):
	scripts/make-corpus.sh build/corpus

test-native: build-native $(CORPUS)
	ctest --preset native -j $(JOBS) --output-log build/native/ctest.log
test-asan: build-asan $(CORPUS)
	ctest --preset asan -j $(JOBS) --output-log build/asan/ctest.log
test-tsan: build-tsan $(CORPUS)
	ctest --preset tsan -j $(JOBS) --output-log build/tsan/ctest.log
test-win32: build-win32 $(CORPUS)
	scripts/wine-session.sh ctest --preset win32 -j $(JOBS) --output-log build/win32/ctest.log

# Every fuzz target for 10 s from its seeds (about a minute in all).
test-fuzz: build-fuzz
	@scripts/run-fuzzers.sh -s 10 >build/fuzz/fuzz-summary.log 2>&1; \
	  status=$$?; cat build/fuzz/fuzz-summary.log; exit $$status

test: format-check test-native test-asan test-tsan test-win32 test-fuzz
	@echo "All suites passed: native, asan, tsan, win32 (wine), fuzzing."
	@scripts/test-summary.sh build/native/ctest.log build/asan/ctest.log build/tsan/ctest.log build/win32/ctest.log

# make test LOAD_RUNS times in a row (1 by default) while stress-ng keeps every
# core busy at nice 19: the suite must hold on a loaded machine.
test-load:
	@$(ENSURE) $(LOAD_PACKAGES)
	scripts/test-load.sh $(LOAD_RUNS) $(MAKE) test

# Every fuzz target for FUZZ_SECONDS, in FUZZ_JOBS processes at once each; the
# corpora grow in build/fuzz/corpus/.
fuzz: build-fuzz
	scripts/run-fuzzers.sh -j $(FUZZ_JOBS) $(FUZZ_SECONDS)

# The plug-in suite and the hostile-archive suite of the native build under
# valgrind: no error, no definite or indirect leak.
VALGRIND := valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
	--errors-for-leak-kinds=definite,indirect --suppressions=$(CURDIR)/tests/hostile/valgrind.supp -q
memcheck: build-native deps-memcheck
	cd build/native && for t in plugin_module_test hostile_tests; do \
	  $(VALGRIND) ./$$t --gtest_brief=1 || exit 1; done
	@echo "memcheck: no error, no leak."

# The benchmark report: gca and the reader library beside bzip2, xz and zstd on
# the corpus of scripts/make-corpus.sh (assembled on first use), single-threaded; prints the tables
# and writes build/bench/report.md and report.png, ending with every target and
# whether it is met. RUNS (default 5) sets the repetitions, BIG_MIB (default
# 256) the size of the large member, CORPUS_COPIES (default 1) how many times
# over each folder holds its files (CORPUS_COPIES=8: start-up costs weigh less).
bench: deps-native
	@$(ENSURE) $(BENCH_PACKAGES)
	cmake --preset native $(CMAKE_FLAGS) >/dev/null
	cmake --build --preset native -j $(JOBS) --target $(BENCH_TARGETS)
	@test -f build/corpus/MANIFEST.sha256 || scripts/make-corpus.sh build/corpus
	bench/report.sh build/native

# The mount's load tests for longer than make test's few seconds: 32 readers
# at random offsets, data compared with the source, for SOAK_SECONDS per
# archive kind; then fio's 64 jobs of random reads over a coded, a solid and
# an enciphered archive at once for FIO_SECONDS, on data files of FIO_MIB.
SOAK_SECONDS ?= 300
FIO_SECONDS ?= 600
FIO_MIB ?= 24
soak: build-native
	cd build/native && DUV_SOAK_SECONDS=$(SOAK_SECONDS) ./mount_test \
	  --gtest_filter='*ThirtyTwoConcurrentReaders*'
	cd build/native && DUV_FIO_SECONDS=$(FIO_SECONDS) DUV_FIO_MIB=$(FIO_MIB) ./mount_test \
	  --gtest_filter='MountFioTest.*'

clean:
	rm -rf build

# Every C and C++ source git knows, in the style of .clang-format; make test
# fails on a file that differs.
FORMAT_FILES = git ls-files -z '*.cpp' '*.h' '*.c'
deps-format:
	@$(ENSURE) clang-format
format: deps-format
	$(FORMAT_FILES) | xargs -0 clang-format -i
format-check: deps-format
	@$(FORMAT_FILES) | xargs -0 clang-format --dry-run -Werror
	@echo "format-check: every source file is formatted."
