# Aurovel: `make run` builds and runs the program, `make test` builds with
# sanitizers and runs every test. Both install what is missing first.
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN    := build/asan
FUZZDIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test bench fuzz clean screenshots install

all: build

deps:
	@sh scripts/install-deps.sh

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUROVEL_TESTS=OFF -DAUROVEL_BENCH=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	sh scripts/run.sh $(RELEASE)

# The editor's window for a few generated sounds and zoom levels, as PNGs.
screenshots: build
	xvfb-run -a $(RELEASE)/src/app/aurovel-screenshots $(CURDIR)/$(RELEASE)/screenshots

# Installs the editor, the command-line tool, the desktop entry, MIME types and icon
# (PREFIX, default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(RELEASE) --prefix $(PREFIX)

$(ASAN)/build.ninja:
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUROVEL_SANITIZE=ON -DAUROVEL_TESTS=ON

test: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 AUROVEL_REQUIRE_PULSE=1 \
		sh $(CURDIR)/scripts/with-pulse.sh ctest --output-on-failure -j $(JOBS)

# The benchmark suite: comparisons with sox and ffmpeg, written to bench/RESULTS.md.
bench: build
	python3 scripts/bench.py $(RELEASE)

$(FUZZDIR)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DAUROVEL_FUZZ=ON -DAUROVEL_SANITIZE=ON -DAUROVEL_TESTS=ON

fuzz: deps $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS) --target $$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp//')
	sh scripts/fuzz.sh $(FUZZDIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
