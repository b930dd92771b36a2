# The two commands of the README: `make run` and `make test`.
# Both install what is missing (when run as root), configure and build.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages needed to build, run and test, and to build the page:
# packages.txt, a row each with the reason.
PACKAGES := $(shell awk '$$2 == "build" { print $$1 }' packages.txt)
WEB_PACKAGES := $(shell awk '$$2 == "web" { print $$1 }' packages.txt)

.PHONY: all deps deps-list configure build run test bench fuzz install libretro clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages:$$missing (run as root to install them)"; \
	  fi; \
	fi

# What `make run`, `make test` and `make web` would install on this machine,
# and why each package is needed; installs nothing.
deps-list:
	@missing=0; \
	while read -r package command why; do \
	  case "$$package" in ''|'#'*) continue ;; esac; \
	  if ! dpkg-query -W -f='$${Status}' "$$package" 2>/dev/null | grep -q "install ok installed"; then \
	    [ $$missing = 0 ] && printf '%-20s %-6s %s\n' package for why; \
	    missing=$$((missing + 1)); \
	    printf '%-20s %-6s %s\n' "$$package" "$$command" "$$why"; \
	  fi; \
	done < packages.txt; \
	if ! command -v npm >/dev/null 2>&1; then \
	  missing=$$((missing + 1)); printf '%-20s %-6s %s\n' npm web "installs the page tests' own modules"; \
	fi; \
	echo "$$missing package(s) missing on this machine"

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD) && ./quillon $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The seven programs, the free BIOS and demo, the ld65 configurations and
# the documentation under PREFIX (bin, share/quillon, share/doc/quillon),
# staged under DESTDIR when it is set.
PREFIX ?= /usr/local

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The libretro core for RetroArch and other libretro frontends, built
# against Debian's libretro header (retroarch-dev); `make test` builds it
# with everything else and runs it in Debian's RetroArch.
libretro: configure
	cmake --build $(BUILD) --target quillon_libretro -j $(JOBS)
	@echo "The core: $(BUILD)/libretro/quillon_libretro.so, its information file quillon_libretro.info beside it"

# Every benchmark of the suite, each printing "name: value" lines, from an
# optimised build. The window benchmark starts its own virtual X server
# when there is no display.
bench: configure
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@find $(BUILD)/bench -type f -name 'bench_*' -perm -u+x | sort | while read -r b; do \
	  echo "== $$(basename $$b)"; "$$b" || exit 1; \
	done

# The fuzz targets (fuzz/), built with clang, libFuzzer and the sanitizers
# in their own build directory, then run FUZZ_SECONDS each (FUZZ_JOBS at a
# time) after replaying their seed corpus and the inputs of fixed crashes.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUILLON_FUZZ=ON -DQUILLON_SANITIZE=ON
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest -R '^fuzz_.*_corpus$$' --output-on-failure
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The browser build (web/): the machine compiled to WebAssembly with Debian's
# emscripten into a static site in $(WEB_BUILD)/site. zlib and libpng are
# compiled from Debian's source packages, fetched once into
# $(WEB_BUILD)/src with apt's own configuration left alone (a private
# source list and package lists), so later builds are offline. The private
# list is the machine's own apt sources (one-line and deb822 files, found
# through apt-config) with each package entry made a source entry; a
# source that offers no source packages is passed over. The packages are
# the versions of the machine's release itself (VERSION_CODENAME of
# /etc/os-release), not of its update suites. Debian's emcc runs
# on whatever `node` comes first on the PATH and finds its acorn module
# through NODE_PATH.
.PHONY: web web-deps web-test web-bench
WEB_BUILD ?= build-web
WEB_SOURCES := $(abspath $(WEB_BUILD))/src
WEB_ENV := NODE_PATH=/usr/share/nodejs
WEB_DEB := $(abspath $(WEB_BUILD))/deb
WEB_APT = apt-get -q -o Dir::Etc::SourceList=$(WEB_DEB)/sources.list \
            -o Dir::Etc::SourceParts=$(WEB_DEB)/sources.list.d -o Dir::State::Lists=$(WEB_DEB)/lists

web-deps:
	@$(MAKE) --no-print-directory deps PACKAGES="$(WEB_PACKAGES)"
	@command -v npm >/dev/null 2>&1 || $(MAKE) --no-print-directory deps PACKAGES=npm
	@if [ ! -f $(WEB_SOURCES)/zlib/zlib.h ] || [ ! -f $(WEB_SOURCES)/libpng/png.h ]; then \
	  set -e; \
	  rm -rf $(WEB_DEB)/sources.list.d; \
	  mkdir -p $(WEB_DEB)/lists/partial $(WEB_DEB)/sources.list.d $(WEB_SOURCES); \
	  eval "$$(apt-config shell LIST Dir::Etc::SourceList/f PARTS Dir::Etc::SourceParts/d)"; \
	  cat "$$LIST" "$$PARTS"*.list 2>/dev/null | sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' > $(WEB_DEB)/sources.list; \
	  for f in "$$PARTS"*.sources; do \
	    if [ -f "$$f" ]; then sed 's/^Types:.*/Types: deb-src/' "$$f" > $(WEB_DEB)/sources.list.d/$${f##*/}; fi; \
	  done; \
	  $(WEB_APT) update || echo "(a source without source packages was passed over)"; \
	  codename=$$(. /etc/os-release && echo "$${VERSION_CODENAME:-}"); \
	  cd $(WEB_SOURCES) && rm -rf zlib libpng ./*.dsc ./*.tar.* ./*.diff.gz && \
	  $(WEB_APT) source --download-only zlib$${codename:+/$$codename} libpng1.6$${codename:+/$$codename} && \
	  dpkg-source --no-check -x zlib_*.dsc zlib >/dev/null && \
	  dpkg-source --no-check -x libpng1.6_*.dsc libpng >/dev/null; \
	fi

web: web-deps
	$(WEB_ENV) emcmake cmake -S web -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUILLON_WEB_SOURCES=$(WEB_SOURCES)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page: $(WEB_BUILD)/site/index.html (serve it, e.g. python3 -m http.server --bind 127.0.0.1 -d $(WEB_BUILD)/site)"
	@echo "The page in one file, to open from disk: $(WEB_BUILD)/quillon.html"

# The page in headless Chromium (tests/web), against the desktop build's
# headless runners (frame_runner, quillon-run) for the pixel comparisons.
web-test: web build
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	cd tests/web && QUILLON_SITE=$(abspath $(WEB_BUILD))/site QUILLON_BUILD=$(abspath $(BUILD)) node --test

# Frames per second of the page's machine in headless Chromium against the
# native machine benchmark. The page runs its frames in slices and answers
# between them, so a busy machine makes the run slower, never a time-out.
web-bench: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target bench_machine -j $(JOBS)
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	cd tests/web && QUILLON_SITE=$(abspath $(WEB_BUILD))/site QUILLON_BUILD=$(abspath $(BUILD)) node bench.mjs

clean:
	rm -rf $(BUILD)
