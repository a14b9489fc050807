# The two commands: `make run` and `make test`. Each installs what is missing, configures and builds.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench format package clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Without a display (a headless machine), the window opens inside a virtual X server.
run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ "$$(uname -s)" = Linux ] && command -v xvfb-run >/dev/null; then \
		echo "No display found: running under Xvfb"; \
		xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD_DIR)/src/host/camloom $(ARGS); \
	else \
		$(BUILD_DIR)/src/host/camloom $(ARGS); \
	fi

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# Every benchmark runs, even after one that fails; the failures are named at the end and fail the target.
bench: PRESET = dev
bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@failed=""; \
	while IFS= read -r b <&3; do \
		[ -n "$$b" ] || continue; \
		echo "== $$b"; \
		"$$b" || failed="$$failed $${b##*/}"; \
		echo; \
	done 3< $(BUILD_DIR)/bench/benchmarks.txt; \
	if [ -n "$$failed" ]; then echo "bench: failed:$$failed" >&2; exit 1; fi; \
	echo "bench: all benchmarks ran"

# A .deb of the release build (Debian/Ubuntu).
package: deps
	cmake --preset release
	cmake --build build/release -j $(JOBS)
	cd build/release && cpack -G DEB

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
