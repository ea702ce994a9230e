# The two commands a new user needs (see README.md):
#   make run    install dependencies, build a Release vindle and play the sample movie
#   make test   install dependencies, build under ASan+UBSan and run every test
# Others: make build, make bench, make fuzz, make format, make format-check, make clean.

# Parallel jobs: no more than the cores, and about one per 2 GiB of memory (a sanitizer
# compile of a unity batch takes up to about that much).
JOBS ?= $(shell c=$$(nproc 2>/dev/null || echo 2); \
          m=$$(awk '/^MemTotal:/ { print int($$2 / 2097152) }' /proc/meminfo 2>/dev/null); \
          [ -n "$$m" ] && [ "$$m" -lt "$$c" ] && c=$$m; [ "$$c" -lt 1 ] && c=1; echo $$c)
CMAKE_GEN := -G Ninja
CTEST_ARGS ?=

.PHONY: run test deps build build-asan bench fuzz format format-check clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVINDLE_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	build/release/desktop/vindle examples/sample.swf

# -g1: line tables only, enough for sanitizer stack traces, and much less to write and link.
# Test files compile at -O0 (half the time; the code under test keeps -O1). Unity batches
# and shared precompiled headers make the cold build cheaper (the README's build section
# has the figures); the Release, benchmark and fuzz builds compile file by file.
build-asan: deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVINDLE_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVINDLE_TEST_CXX_FLAGS=-O0 -DVINDLE_UNITY=ON -DVINDLE_PCH=ON
	cmake --build build/asan -j $(JOBS)

test: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: deps
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVINDLE_TESTS=OFF -DVINDLE_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	scripts/bench-ratios build/bench

fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DVINDLE_TESTS=OFF -DVINDLE_FUZZ=ON -DVINDLE_UNITY=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build build/fuzz -j $(JOBS)

format:
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 -P $(JOBS) -n 64 clang-format-16 -i

format-check: deps
	scripts/check-format

clean:
	rm -rf build
