# Quillwright: make run | make test | make build | make bench | make fuzz
#              make install [PREFIX=/usr/local] [DESTDIR=] | make package

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX    ?= /usr/local
BUILD     := build
ASAN      := build-asan
FUZZ      := build-fuzz
BENCH     := build-bench
PACKAGE   := build-package

# What each target needs from Debian: the editor itself needs only a compiler,
# cmake and the terminfo library; the tests, the benchmarks and the package
# bring their own.
BUILD_PKGS   := cmake g++ libncurses-dev
BUILD_CHECK  := /usr/bin/cmake /usr/bin/g++ /usr/include/ncursesw/curses.h
TEST_PKGS    := libgtest-dev tmux groff-base dpkg-dev
TEST_CHECK   := /usr/include/gtest/gtest.h /usr/bin/tmux /usr/bin/groff /usr/bin/dpkg-shlibdeps
BENCH_PKGS   := libbenchmark-dev
BENCH_CHECK  := /usr/include/benchmark/benchmark.h
PACKAGE_PKGS := dpkg-dev
PACKAGE_CHECK := /usr/bin/dpkg-shlibdeps
FUZZ_PKGS    := clang libclang-rt-dev
FUZZ_CHECK   := /usr/bin/clang++ /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a

# $(call need,PACKAGES,FILES): install PACKAGES when one of FILES is missing
# (as root), or say how to.
define need
@missing=""; for f in $(2); do [ -e $$f ] || missing=yes; done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then \
    apt-get -o DPkg::Lock::Timeout=120 update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y --no-install-recommends $(1); \
  else \
    echo "Missing packages. Install them with:"; \
    echo "  sudo apt-get update && sudo apt-get install -y $(1)"; exit 1; \
  fi; \
fi
endef

.PHONY: all build run test deps test-deps bench-deps package-deps bench fuzz fuzz-build install package clean

all: build

deps:
	$(call need,$(BUILD_PKGS),$(BUILD_CHECK))
test-deps:
	$(call need,$(TEST_PKGS),$(TEST_CHECK))
bench-deps:
	$(call need,$(BENCH_PKGS),$(BENCH_CHECK))
package-deps:
	$(call need,$(PACKAGE_PKGS),$(PACKAGE_CHECK))

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/quillwright

test: build test-deps
	@[ -f $(ASAN)/CMakeCache.txt ] || cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory web-test
	$(MAKE) --no-print-directory fuzz-build
	fuzz/run.sh $(FUZZ) $(FUZZ_TEST_SECONDS)

# Each fuzzer runs briefly in `make test`, longer in `make fuzz`.
FUZZ_TEST_SECONDS ?= 30
FUZZ_SECONDS      ?= 600

fuzz-build:
	$(call need,$(FUZZ_PKGS),$(FUZZ_CHECK))
	@[ -f $(FUZZ)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_FUZZ=ON -DQW_TESTS=OFF
	cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

bench: deps bench-deps
	@[ -f $(BENCH)/CMakeCache.txt ] || cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DQW_BENCH=ON -DQW_TESTS=OFF
	cmake --build $(BENCH) -j $(JOBS)
	bench/run.sh $(BENCH)

# The package is built apart, with the shared C and terminfo libraries.
package: deps package-deps
	@[ -f $(PACKAGE)/CMakeCache.txt ] || cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DQW_STATIC=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE) -j $(JOBS)
	cd $(PACKAGE) && cpack -G DEB

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH) $(PACKAGE) $(WEB) web/dist

# make web | make web-serve
# The web page: the editor compiled to WebAssembly with Debian's emscripten
# into $(WEB), assembled in web/dist (index.html, quillwright.js, style.css).
WEB       := build-web
WEB_PORT  ?= 8000
WEB_PKGS  := emscripten fonts-dejavu-core python3-fonttools
WEB_CHECK := /usr/bin/em++ /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/lib/python3/dist-packages/fontTools/subset/__init__.py
.PHONY: web web-deps web-serve web-test

web-deps:
	$(call need,$(WEB_PKGS),$(WEB_CHECK))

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
	  $(MAKE) --no-print-directory web >/dev/null && \
	  { [ -d tests/web/node_modules/playwright-core ] || (cd tests/web && npm ci --no-audit --no-fund); } && \
	  QW_WEB_ARTIFACTS=$(CURDIR)/$(WEB)/web-test-artifacts node --test tests/web/run.mjs; \
	fi
