# Entry points for developers and CI. Every target first makes sure the
# Debian packages it needs are installed. The build trees are the presets of
# CMakePresets.json (cmake --preset asan works the same by hand).
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

.PHONY: all deps test run play tsan fuzz bench format-check clean

all: test

deps:
	@tools/install-deps.sh base

test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

run: deps
	@echo "make run: builds a release tree of its own in build/release, then runs qorv in build/run"
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qorv demo-root
	@mkdir -p build/run
	@# One run: the title, Enter starting a new game, then the dialogue, the question, the reply, the
	@# cutscene, then the world "W1": the clock taken, the door clicked, "View1", the notepad, the menus,
	@# then the safe's mini-game "MG_Dial" to its result and back to the world at "View0". The scene renders
	@# plain (PostRenderScene=0), in the exact colours the walk's checks expect.
	cd build/run && ../release/qorv $(or $(ARGS),@$(CURDIR)/tools/run/demo-walk.cmd \
	  InputScript=$(CURDIR)/tools/run/demo-walk-input.txt DebugText=1 RandomSeed=1234 DebugConsoleLog=1 SaveRoot=saves \
	  BootUseThread=0 GlobalUseThreadLoading=0 PostRenderScene=0)

# The game in a window (SDL2), with the keyboard, the mouse, game pads and
# sound; ARGS adds boot settings (for example ARGS=DeviceTypeMouse=0).
play: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target qorv demo-root
	@mkdir -p build/run
	cd build/run && ../release/qorv Window=sdl DebugText=1 $(ARGS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@tools/install-deps.sh fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	@tools/install-deps.sh bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@set -e; for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Fails on any tracked C++ file that clang-format would change.
format-check:
	@tools/install-deps.sh format
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build
