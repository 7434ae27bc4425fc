# The entry points: everything a fresh Debian 12 machine needs is set up by the targets below.
SHELL := /bin/bash
.DEFAULT_GOAL := build

# CI=true turns warnings into errors; a developer's build only shows them.
PRESET ?= $(if $(filter true 1 yes,$(CI)),ci,default)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
FUZZ_SECONDS ?= 30

PACKAGES := cmake ninja-build g++ make clang libclang-rt-14-dev \
            libgtest-dev libgmock-dev libbenchmark-dev \
            qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev \
            xvfb xauth imagemagick fonts-dejavu-core \
            appstream desktop-file-utils dpkg-dev x11-utils \
            ffmpeg libavformat-dev libavcodec-dev libavutil-dev nlohmann-json3-dev pkg-config \
            python3

.PHONY: deps deps-windows configure build test test-sanitize test-portable windows test-windows \
        package test-package run screenshot bench bench-fit fuzz format clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || echo "$$p"; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET)

test: build
	ctest --preset $(PRESET)

test-sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

test-portable: deps
	cmake --preset portable
	cmake --build --preset portable
	ctest --preset portable

WINDOWS_PACKAGES := g++-mingw-w64-x86-64 googletest wine wine64
WINE_ENV := WINEPREFIX="$(CURDIR)/build-windows/wineprefix" WINEDEBUG=-all \
            WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

deps-windows: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(WINDOWS_PACKAGES)"

windows: deps-windows
	cmake --preset windows
	cmake --build --preset windows

# A private Wine prefix, set up without a display; the tests then meet Wine's real registry.
test-windows: windows
	@if ! command -v wine >/dev/null; then \
	  echo "SKIPPED: the Windows tests did not run: wine is not installed."; exit 0; fi; \
	if ! $(WINE_ENV) wine wineboot --init >/dev/null 2>&1 || \
	   ! $(WINE_ENV) wine cmd /c exit 0 >/dev/null 2>&1; then \
	  echo "SKIPPED: the Windows tests did not run: wine cannot start on this machine."; exit 0; fi; \
	ctest --preset windows

package: build
	cd build && cpack

test-package: package
	./packaging/test-package.sh build/package

run: build
	./build/bin/quorvin

# The real window on a virtual X server, once in each language, as the README shows it.
SHOT := xvfb-run -a -s "-screen 0 640x480x24" ./ui/tools/screenshot.sh ./build/bin/quorvin
screenshot: build
	mkdir -p docs
	$(SHOT) English docs/quorvin-en.png
	$(SHOT) Italiano docs/quorvin-it.png

bench: build
	./build/bin/quorvin_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# quorvin-fit on synthetic clips against ffmpeg's own two-pass run: real encodes, a few minutes.
bench-fit: build
	./build/bin/quorvin_fit_bench --benchmark_counters_tabular=true

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	./fuzz/run-all build-fuzz/bin $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-sanitize build-portable build-fuzz build-windows
