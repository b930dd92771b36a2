# The two commands of the README: `make run` and `make test`.
# Both install what is missing (when run as root), configure and build.

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages needed to build, run and test.
PACKAGES := build-essential cmake pkg-config libsdl2-dev libsdl2-net-dev \
            libpng-dev libpng-tools zlib1g-dev cc65 libgtest-dev googletest \
            xvfb xauth xdotool sox ffmpeg clang libclang-rt-dev

.PHONY: all deps configure build run test bench fuzz clean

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

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD) && ./quillon $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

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

clean:
	rm -rf $(BUILD)
