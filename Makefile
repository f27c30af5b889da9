# The two commands of the README, and the pieces they are made of.
JOBS ?= $(shell nproc)

.PHONY: run test setup build build-asan test-asan bench clean

# With a display the game itself, from the launch scene; without one the headless flight demo.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./build/app/skylane; else ./build/app/skylane --demo; fi

test: build
	ctest --preset default -j $(JOBS)

setup:
	scripts/setup

build: setup
	cmake --preset default > /dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: setup
	cmake --preset asan > /dev/null
	cmake --build --preset asan -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

bench: build
	for b in build/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

clean:
	rm -rf build build-debug build-asan
