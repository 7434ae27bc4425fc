# SPDX-License-Identifier: MIT
# The entry points. Each target installs the Debian packages it needs (see README.md), then runs
# a CMake workflow preset (CMakePresets.json), which holds how each build is configured.
SHELL := /bin/bash
.DEFAULT_GOAL := build

# CI=true turns warnings into errors; a developer's build only shows them.
PRESET ?= $(if $(filter true 1 yes,$(CI)),ci,default)
FUZZ_SECONDS ?= 30
BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# The window's runs start real programs, so they interleave to share the machine's noise.
WINDOW_BENCH_FLAGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
                      --benchmark_report_aggregates_only=true

# What building and running the window and quorvin-calc needs: all that make run installs.
RUN_PACKAGES := cmake ninja-build g++ make scdoc \
                qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxkbcommon-dev \
                qt6-qpa-plugins qt6-translations-l10n fonts-liberation2 nlohmann-json3-dev
# quorvin-fit's and Quorvin Fit's, beyond that: FFmpeg, which neither of the others uses, and
# lrelease for the fit window's translations.
FIT_PACKAGES := ffmpeg libavformat-dev libavcodec-dev libavutil-dev pkg-config qt6-l10n-tools
# What building and running every program needs.
PACKAGES := $(RUN_PACKAGES) $(FIT_PACKAGES)
# What the tests need beyond that.
TEST_PACKAGES := libgtest-dev libgmock-dev appstream desktop-file-utils man-db dpkg-dev \
                 xvfb xauth x11-utils openbox xdotool python3 bindfs parallel
# The shells whose completions the tests ask.
TEST_PACKAGES += bash-completion zsh fish
BENCH_PACKAGES := libbenchmark-dev xvfb xauth
FUZZ_PACKAGES := clang libclang-rt-14-dev
SCREENSHOT_PACKAGES := xvfb xauth x11-utils imagemagick openbox xdotool
# The planner's page: emscripten (its optimiser needs acorn), and Chromium with Node.js for its
# tests, whose npm tools are pinned in web/package-lock.json.
WEB_PACKAGES := cmake ninja-build emscripten node-acorn
WEB_TEST_PACKAGES := chromium nodejs $(if $(shell command -v npm),,npm)
PACKAGE_PACKAGES := dpkg-dev debhelper file lintian xvfb xauth x11-utils
WINDOWS_PACKAGES := g++-mingw-w64-x86-64 googletest wine wine64
ARM64_PACKAGES := g++-aarch64-linux-gnu qemu-user-static googletest
NAMES_PACKAGES := clang-tidy-14 libbenchmark-dev

# Installs the missing ones among the packages given, as root or through sudo; without either
# it says what to install and stops.
define install
@missing=$$(for p in $(1); do \
    dpkg-query -W -f='$${Status}\n' "$$p" 2>/dev/null | grep -q '^install ok installed$$' || echo "$$p"; \
  done); \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then sudo=; \
  elif command -v sudo >/dev/null; then sudo=sudo; \
  else echo "These Debian packages are missing:" $$missing; \
       echo "Install them as root, then run make again:"; \
       echo "  apt-get update && apt-get install --no-install-recommends" $$missing; exit 1; fi; \
  echo "Installing missing packages:" $$missing; \
  apt="$$sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600"; \
  $$apt update && $$apt install -y --no-install-recommends $$missing; \
fi
endef

.PHONY: deps deps-run deps-test build run test test-sanitize test-portable windows test-windows \
        test-arm64 package test-package test-reproducible screenshot bench bench-fit fuzz check-spdx \
        check-names \
        format clean deps-web web screenshot-web bench-web

deps:
	$(call install,$(PACKAGES))

deps-run:
	$(call install,$(RUN_PACKAGES))

deps-test: deps deps-web
	$(call install,$(TEST_PACKAGES) $(WEB_TEST_PACKAGES))
	@[ web/node_modules/.package-lock.json -nt web/package-lock.json ] || \
	  npm ci --prefix web --no-audit --no-fund

deps-web:
	$(call install,$(WEB_PACKAGES))

# The planner's page in build-web/ (entry build-web/index.html), built in build-wasm/.
web: deps-web
	cmake --workflow --preset web

build: deps-test
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

test: deps-test web
	cmake --workflow --preset $(PRESET)

test-sanitize: deps-test
	cmake --workflow --preset sanitize

test-portable: deps-test
	cmake --workflow --preset portable

# The window and quorvin-calc alone, without the test tools or FFmpeg, in build/ as ever;
# make build or make test add quorvin-fit.
run: deps-run
	cmake --preset run
	cmake --build --preset run
	./build/bin/quorvin

# The core, the settings store and quorvin-calc.exe, and the zip of quorvin-calc.exe.
windows: deps
	$(call install,$(WINDOWS_PACKAGES))
	cmake --workflow --preset windows

# Under Wine in a private prefix (cmake/wine-run), where the tests meet Wine's real registry.
# The windows test preset runs a failed test once more: on a loaded machine Wine now and then
# fails to start a program at all (exit 1 within 10 ms, no output), about once in 300 starts.
WINE_RUN := ./cmake/wine-run "$(CURDIR)/build-windows/wineprefix" "$$(command -v wine)"
test-windows: windows
	@if ! command -v wine >/dev/null; then \
	  echo "SKIPPED: the Windows tests did not run: wine is not installed."; exit 0; fi; \
	if ! $(WINE_RUN) cmd /c exit 0 >/dev/null 2>&1; then \
	  echo "SKIPPED: the Windows tests did not run: wine cannot start on this machine."; exit 0; fi; \
	ctest --preset windows && \
	./packaging/test-windows-zip build-windows/package $(WINE_RUN)

# The core and quorvin-calc for 64-bit Arm, their tests under qemu-user, then the Arm and x86-64
# programs on the same million random batch lines.
test-arm64: deps-test
	$(call install,$(ARM64_PACKAGES))
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) --target quorvin-calc
	cmake --workflow --preset arm64
	./packaging/differential-batch build/bin/quorvin-calc build-arm64/bin/quorvin-calc 1000000 \
	  qemu-aarch64-static -L /usr/aarch64-linux-gnu

# The Debian source package and the binary packages built from it with debhelper.
package: deps
	$(call install,dpkg-dev debhelper file)
	./packaging/build-debian build-package

test-package: package
	$(call install,$(PACKAGE_PACKAGES))
	./packaging/test-package build-package/package

# The packages built a second time, in another folder, come out the same byte for byte.
test-reproducible: package
	./packaging/test-reproducible build-package/package

# The real windows on a virtual X server, once in each language, as the README shows them.
SHOT := xvfb-run -a -s "-screen 0 640x480x24" ./ui/tools/screenshot.sh ./build/bin/quorvin
# Quorvin Fit with a queue, one file done and one encoding, under a window manager.
FIT_SHOT := xvfb-run -a -s "-screen 0 1280x800x24" ./fitui/tools/screenshot.sh ./build/bin/quorvin-fit-gui
screenshot: deps
	$(call install,$(SCREENSHOT_PACKAGES))
	cmake --preset run -DQUORVIN_BUILD_FIT=ON
	cmake --build --preset run
	mkdir -p docs
	$(SHOT) English docs/quorvin-en.png
	$(SHOT) Italiano docs/quorvin-it.png
	$(FIT_SHOT) en docs/quorvin-fit-en.png
	$(FIT_SHOT) it docs/quorvin-fit-it.png
	$(FIT_SHOT) en docs/quorvin-fit-dark.png dark

# The page in Chromium, once in each language, into docs/.
screenshot-web: deps-test web
	node web/tests/screenshot.mjs build-web/index.html docs

# The page's weight, its time to the first figure and per keystroke, in headless Chromium.
bench-web: deps-test web
	node web/tests/measure.mjs build-web

bench: deps
	$(call install,$(BENCH_PACKAGES))
	cmake --workflow --preset bench
	./build-bench/bin/quorvin_bench $(BENCH_FLAGS)
	xvfb-run -a -s "-screen 0 640x480x24" env QT_QPA_PLATFORM=xcb ./build-bench/bin/quorvin_window_bench \
	  $(WINDOW_BENCH_FLAGS)

# quorvin-fit on synthetic clips against ffmpeg's own two-pass run: real encodes, a few minutes,
# so apart from make bench.
bench-fit: deps
	$(call install,$(BENCH_PACKAGES))
	cmake --workflow --preset bench
	./build-bench/bin/quorvin_fit_bench --benchmark_counters_tabular=true
	QT_QPA_PLATFORM=offscreen ./build-bench/bin/quorvin_fitui_bench

fuzz: deps
	$(call install,$(FUZZ_PACKAGES))
	cmake --workflow --preset fuzz
	./fuzz/run-all build-fuzz/bin $(FUZZ_SECONDS)

check-spdx:
	./tools/check-spdx

# The names in our own sources against .clang-tidy, in build-names/: the test build's sources
# with the benchmarks and fuzzers, configured only, with Qt's generated headers made; then the
# page's own sources, from the WebAssembly build that make web leaves.
NAMES_DIRS := args|bench|calc|cli|fit|fitui|fuzz|plan|settings|testing|ui|web
check-names: deps-test web
	$(call install,$(NAMES_PACKAGES))
	cmake --preset ci -B build-names -DQUORVIN_BUILD_BENCH=ON -DQUORVIN_BUILD_FUZZERS=ON \
	  -DQUORVIN_TEST_WEB=OFF -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF >/dev/null
	cmake --build build-names --target $$(ninja -C build-names -t targets all | \
	  sed -n 's/^\([A-Za-z0-9_-]*_autogen\): phony$$/\1/p')
	run-clang-tidy-14 -quiet -p build-names -clang-tidy-binary clang-tidy-14 -extra-arg=-w \
	  -header-filter='^$(CURDIR)/($(NAMES_DIRS))/' '^$(CURDIR)/($(NAMES_DIRS))/' >build-names/tidy.log 2>&1 || \
	  { grep -E 'error:|warning:' build-names/tidy.log | sort -u; exit 1; }
	run-clang-tidy-14 -quiet -p build-wasm -clang-tidy-binary clang-tidy-14 -extra-arg=-w \
	  -header-filter='^$(CURDIR)/web/src/' '^$(CURDIR)/web/src/' >build-names/tidy-web.log 2>&1 || \
	  { grep -E 'error:|warning:' build-names/tidy-web.log | sort -u; exit 1; }

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-*
