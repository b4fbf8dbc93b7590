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
	@$(MAKE) --no-print-directory web-test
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
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH) $(WEB) web/dist

# make web | make web-serve
# The web page: the editor compiled to WebAssembly with Debian's emscripten
# into $(WEB), assembled in web/dist (index.html, quillwright.js, style.css).
WEB       := build-web
WEB_PORT  ?= 8000
WEB_PKGS  := emscripten fonts-dejavu-core python3-fonttools
.PHONY: web web-deps web-serve web-test

web-deps:
	@missing=""; for f in /usr/bin/em++ /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf; do [ -e $$f ] || missing=yes; done; \
	/usr/bin/python3 -c 'import fontTools.subset' 2>/dev/null || missing=yes; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $(WEB_PKGS); \
	  else \
	    echo "Missing web build packages. Install them with:"; \
	    echo "  sudo apt-get update && sudo apt-get install -y $(WEB_PKGS)"; exit 1; \
	  fi; \
	fi

web: web-deps
	web/build.sh $(WEB)

# Serves web/dist on 127.0.0.1 (the port is printed); Ctrl+C ends it.
web-serve: web
	cd web/dist && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The browser tests: Debian's Chromium driven by playwright-core (from
# tests/web/package-lock.json). Skipped when Chromium, emscripten or npm is missing.
web-test:
	@if ! command -v chromium >/dev/null; then echo "web tests skipped: no chromium (apt-get install chromium)"; \
	elif [ ! -x /usr/bin/em++ ]; then echo "web tests skipped: no emscripten (apt-get install emscripten)"; \
	elif ! command -v node >/dev/null || ! command -v npm >/dev/null; then echo "web tests skipped: no node and npm (apt-get install nodejs npm)"; \
	else \
	  web/build.sh $(WEB) >/dev/null && \
	  { [ -d tests/web/node_modules/playwright-core ] || (cd tests/web && npm ci --no-audit --no-fund); } && \
	  QW_WEB_ARTIFACTS=$(CURDIR)/$(WEB)/web-test-artifacts node --test tests/web/run.mjs; \
	fi
