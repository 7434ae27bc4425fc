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
            appstream desktop-file-utils

.PHONY: deps configure build test test-sanitize test-portable windows-syntax run bench fuzz format clean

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

# The Windows registry backing is built on Windows only; the MinGW cross compiler checks it here.
WINDOWS_SOURCES := settings/src/windows_registry.cpp settings/src/user_registry_windows.cpp
windows-syntax:
	@dpkg-query -W -f='$${Status}\n' g++-mingw-w64-x86-64 2>/dev/null | grep -q '^install ok installed$$' || \
	  { $(SUDO) apt-get update -q && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
	      g++-mingw-w64-x86-64; }
	x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
	  -Wsign-conversion -Wold-style-cast -Werror -Isettings/include -Icalc/include $(WINDOWS_SOURCES)

run: build
	@echo "The window is not built yet; showing the command-line companion's help."
	./build/bin/quorvin-calc --help

bench: build
	./build/bin/quorvin_bench

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	./fuzz/run-all build-fuzz/bin $(FUZZ_SECONDS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-sanitize build-portable build-fuzz
