# Quillwright: make run | make test | make build | make bench | make fuzz
#              make install [PREFIX=/usr/local] [DESTDIR=] | make package

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX    ?= /usr/local
BUILD     := build
ASAN      := build-asan
FUZZ      := build-fuzz
BENCH     := build-bench
PKGS      := cmake g++ libncurses-dev libgtest-dev libbenchmark-dev tmux
PKG_CHECK := /usr/bin/cmake /usr/bin/g++ /usr/include/ncursesw/curses.h /usr/include/gtest/gtest.h /usr/include/benchmark/benchmark.h /usr/bin/tmux

.PHONY: all build run test deps bench fuzz fuzz-build install package clean

all: build

# Install what the build needs from Debian when it is missing.
deps:
	@missing=""; for f in $(PKG_CHECK); do [ -e $$f ] || missing=yes; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(PKGS); \
	  else \
	    echo "Missing build packages. Install them with:"; \
	    echo "  sudo apt-get update && sudo apt-get install -y $(PKGS)"; exit 1; \
	  fi; \
	fi

$(BUILD)/Makefile: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quillwright

test: build
	@[ -f $(ASAN)/CMakeCache.txt ] || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)
	@if [ -x fuzz/run.sh ]; then $(MAKE) --no-print-directory fuzz-build && fuzz/run.sh $(FUZZ) $(FUZZ_TEST_SECONDS); fi

# Each fuzzer runs briefly in `make test`, longer in `make fuzz`.
FUZZ_TEST_SECONDS ?= 30
FUZZ_SECONDS      ?= 600

fuzz-build:
	@if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ]; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang libclang-rt-dev; \
	  else echo "Fuzzing needs clang: sudo apt-get install -y clang libclang-rt-dev"; exit 1; fi; \
	fi
	@[ -f $(FUZZ)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_FUZZ=ON -DQW_TESTS=OFF
	cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@if [ -x fuzz/run.sh ]; then fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS); else echo "no fuzzers yet"; fi

bench: deps
	@[ -f $(BENCH)/CMakeCache.txt ] || cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DQW_BENCH=ON -DQW_TESTS=OFF
	cmake --build $(BENCH) -j $(JOBS)
	@if [ -x bench/run.sh ]; then bench/run.sh $(BENCH); else echo "no benchmarks yet"; fi

package: build
	cd $(BUILD) && cpack -G DEB

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH)
