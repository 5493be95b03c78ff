# Entry points for developers and CI. Every target first makes sure the
# Debian packages it needs are installed.
JOBS ?= $(shell nproc)
GEN := -G Ninja
FUZZ_SECONDS ?= 20

.PHONY: all deps test run play tsan fuzz bench format-check clean

all: test

deps:
	@tools/install-deps.sh base

test: deps
	cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQORV_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)

run: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target qorv demo-root
	@mkdir -p build/run
	cd build/run && ../release/qorv $(or $(ARGS),@$(CURDIR)/tools/run/demo.cmd DebugText=1)

# The game in a window (SDL2), with the keyboard, the mouse, game pads and
# sound; ARGS adds boot settings (for example ARGS=DeviceTypeMouse=0).
play: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORV_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target qorv demo-root
	@mkdir -p build/run
	cd build/run && ../release/qorv Window=sdl DebugText=1 $(ARGS)

tsan: deps
	cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQORV_TSAN=ON
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	@tools/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug -DQORV_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

bench: deps
	@tools/install-deps.sh bench
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DQORV_BENCH=ON -DQORV_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@set -e; for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Fails on any tracked C++ file that clang-format would change.
format-check:
	@tools/install-deps.sh format
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build
