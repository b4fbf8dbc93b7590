# Quillwright: make run [FILE=page.pg] | make build | make test | make format
#              make bench | make fuzz | make install [PREFIX=/usr/local] [DESTDIR=] | make package

# A pipeline's status is its first failure's: a build's output goes through a
# filter (QUIET) that must not hide a failed build. No directory messages from
# the makes below (cmake's build is one too).
SHELL       := /bin/bash
.SHELLFLAGS := -o pipefail -c
MAKEFLAGS   += --no-print-directory

JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX    ?= /usr/local
BUILD     := build
ASAN      := build-asan
FUZZ      := build-fuzz
BENCH     := build-bench
PACKAGE   := build-package
RESULTS   := build-results

# cmake quietly: a configure shows only its warnings and errors, a build only
# what the compiler and the linker say, not its progress ("[ 42%] Building
# ...", "Built target ...") or the lines of the configure it re-runs when a
# CMakeLists.txt or a folder of sources changed. That check runs first, on its
# own, so that its line on standard error can be left out while the
# compiler's messages keep their terminal (and their colours).
CONFIGURE := cmake -S . --log-level=WARNING
QUIET     := sed -u -E -e '/^\[ *[0-9]+%\] /d' \
  -e '/^-- (Configuring done|Generating done|Build files have been written to: |GLOB mismatch!$$)/d'
# $(call compile,DIR): DIR's build brought up to date.
compile = cmake --build $(1) --target cmake_check_build_system 2>&1 | $(QUIET) && \
  cmake --build $(1) -j $(JOBS) | $(QUIET)

# What each target needs from Debian: the editor itself needs only a compiler,
# cmake and the terminfo library; the tests, the benchmarks and the package
# bring their own.
BUILD_PKGS   := cmake g++ libncurses-dev
BUILD_CHECK  := /usr/bin/cmake /usr/bin/g++ /usr/include/ncursesw/curses.h
TEST_PKGS    := libgtest-dev tmux groff-base dpkg-dev
TEST_CHECK   := /usr/include/gtest/gtest.h /usr/bin/tmux /usr/bin/groff /usr/bin/dpkg-shlibdeps
BENCH_PKGS   := libbenchmark-dev nano ne vim strace valgrind
BENCH_CHECK  := /usr/include/benchmark/benchmark.h /usr/bin/nano /usr/bin/ne /usr/bin/vim \
  /usr/bin/strace /usr/bin/valgrind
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
    echo "Missing packages. Install them with:" >&2; \
    echo "  sudo apt-get update && sudo apt-get install -y $(1)" >&2; exit 1; \
  fi; \
fi
endef

.PHONY: all build program run test unit-test fuzz-test format deps test-deps bench-deps package-deps bench fuzz fuzz-build install package clean

all: build

deps:
	$(call need,$(BUILD_PKGS),$(BUILD_CHECK))
test-deps:
	$(call need,$(TEST_PKGS),$(TEST_CHECK))
bench-deps:
	$(call need,$(BENCH_PKGS),$(BENCH_CHECK))
package-deps:
	$(call need,$(PACKAGE_PKGS),$(PACKAGE_CHECK))

build: program
	@echo "Built $(BUILD)/quillwright and $(BUILD)/tools/quillwright-page."

# The release build, configured once (a build directory whose configure did
# not finish has no Makefile and is configured again).
program: deps
	@[ -f $(BUILD)/Makefile ] || $(CONFIGURE) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQW_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) | $(QUIET)
	@$(call compile,$(BUILD))

# The editor's Exit item (Alt+X) ends it with status 1, Esc with 0: both are
# a user's ending. A status above 1 (2: not a terminal, a bad argument) or a
# signal is a failure, which make reports.
run: program
	@./$(BUILD)/quillwright $(if $(FILE),"$(FILE)"); status=$$?; [ $$status -le 1 ] || exit $$status

# Every suite runs, whatever an earlier one found, each writing its verdict
# into $(RESULTS); the last line is all three, and the exit status theirs.
test: deps test-deps
	@rm -rf $(RESULTS); mkdir -p $(RESULTS)
	@failed=0; \
	$(MAKE) unit-test || failed=1; \
	$(MAKE) web-test || failed=1; \
	$(MAKE) fuzz-test || failed=1; \
	tests/verdict.sh line $(RESULTS) && [ $$failed = 0 ]

# The unit and terminal tests (ctest) under AddressSanitizer and UBSan, after
# the release build.
unit-test: program test-deps
	@mkdir -p $(RESULTS); rm -f $(RESULTS)/unit $(ASAN)/ctest.xml
	@[ -f $(ASAN)/Makefile ] || $(CONFIGURE) -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQW_SANITIZE=ON | $(QUIET)
	@$(call compile,$(ASAN))
	@cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) --output-junit $(CURDIR)/$(ASAN)/ctest.xml; \
	status=$$?; cd $(CURDIR) && tests/verdict.sh ctest $(ASAN)/ctest.xml $$status $(RESULTS)/unit; exit $$status

# Every C/C++ file git tracks, formatted with the tree's .clang-format. The
# tree keeps Debian's clang-format 14's format, which make test checks (with
# that version only: another formats some constructs otherwise).
FORMAT_FILES := '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'
CLANG_FORMAT ?= $(shell command -v clang-format-14 || echo clang-format)
format:
	$(call need,clang-format,/usr/bin/clang-format)
	@case "$$($(CLANG_FORMAT) --version)" in "Debian clang-format version 14."*) ;; \
	*) echo "make format: $(CLANG_FORMAT) is not Debian's clang-format 14, whose format the tree keeps";; esac
	@git ls-files -z -- $(FORMAT_FILES) | xargs -0 $(CLANG_FORMAT) -i

# Each fuzzer runs briefly in `make test`, longer in `make fuzz`.
FUZZ_TEST_SECONDS ?= 30
FUZZ_SECONDS      ?= 600

fuzz-build:
	$(call need,$(FUZZ_PKGS),$(FUZZ_CHECK))
	@[ -f $(FUZZ)/Makefile ] || CC=clang CXX=clang++ $(CONFIGURE) -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_FUZZ=ON -DQW_TESTS=OFF | $(QUIET)
	@$(call compile,$(FUZZ))

fuzz-test: fuzz-build
	@mkdir -p $(RESULTS); rm -f $(RESULTS)/fuzz
	@QW_VERDICT_FILE=$(RESULTS)/fuzz fuzz/run.sh $(FUZZ) $(FUZZ_TEST_SECONDS)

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
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH) $(PACKAGE) $(WEB) $(RESULTS) web/dist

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

# The browser tests (tests/web/*.test.mjs), in each of WEB_BROWSERS: Debian's
# Chromium through CDP and Debian's Firefox ESR through WebDriver BiDi, both
# driven by puppeteer-core (from tests/web/package-lock.json); the keys the
# browser itself acts on are pressed for real (xdotool) in a headed browser
# under Xvfb. A browser that is missing is skipped, and all of them when
# emscripten or npm is. Each browser's report (TAP) is shown and kept
# (web-chromium.tap, web-firefox.tap); their counts together are the verdict.
WEB_BROWSERS ?= chromium firefox
web-test:
	@mkdir -p $(RESULTS); rm -f $(RESULTS)/web $(RESULTS)/web*.tap $(RESULTS)/web-*; why=""; \
	if [ ! -x /usr/bin/em++ ]; then why="no emscripten" get=emscripten; \
	elif ! command -v node >/dev/null || ! command -v npm >/dev/null; then why="no node and npm" get="nodejs npm"; fi; \
	if [ -n "$$why" ]; then echo "web tests skipped: $$why (apt-get install $$get)"; echo "skipped ($$why)" >$(RESULTS)/web; exit 0; fi; \
	ran="" missing="" status=0; \
	for b in $(WEB_BROWSERS); do \
	  case $$b in chromium) exe=chromium;; firefox) exe=firefox-esr;; *) echo "web-test: no browser $$b (chromium, firefox)"; exit 2;; esac; \
	  if command -v $$exe >/dev/null; then ran="$$ran $$b"; \
	  else echo "$$b tests skipped: no $$exe (apt-get install $$exe)"; missing="$$missing, $$b skipped: no $$exe"; fi; \
	done; \
	if [ -z "$$ran" ]; then echo "skipped (no browser$${missing#,})" >$(RESULTS)/web; exit 0; fi; \
	$(MAKE) web >/dev/null || exit 1; \
	{ [ -d tests/web/node_modules/puppeteer-core ] || (cd tests/web && npm ci --no-audit --no-fund); } || exit 1; \
	for b in $$ran; do \
	  start=$$(date +%s); \
	  echo "# browser tests in $$b" | tee $(RESULTS)/web-$$b.tap; \
	  QW_BROWSER=$$b QW_WEB_ARTIFACTS=$(CURDIR)/$(WEB)/web-test-artifacts node --test --test-reporter=tap \
	    tests/web/*.test.mjs | tee -a $(RESULTS)/web-$$b.tap; \
	  s=$${PIPESTATUS[0]}; [ $$s = 0 ] || status=$$s; \
	  tests/verdict.sh tap $(RESULTS)/web-$$b.tap $$s $(RESULTS)/web-$$b; \
	  echo "browser tests in $$b: $$(cat $(RESULTS)/web-$$b) in $$(($$(date +%s) - start)) s"; \
	  cat $(RESULTS)/web-$$b.tap >>$(RESULTS)/web.tap; \
	done; \
	browsers=$$(echo $$ran | sed 's/ /, /g; s/\(.*\), /\1 and /'); \
	tests/verdict.sh tap $(RESULTS)/web.tap $$status $(RESULTS)/web "in $$browsers$${missing:+ ($${missing#, })}"; exit $$status
