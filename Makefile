# The two commands of the README, and the pieces they are made of.
JOBS ?= $(shell nproc)

.PHONY: run test setup build build-asan test-asan bench clean web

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

# The Google Benchmark programs as they are; the window benchmark (which starts bench_window_clear
# itself) on the display there is, else under xvfb-run, else skipped with the reason.
bench: build
	@for b in build/bench/bench_*; do \
	  case $$b in \
	    */bench_window_clear) ;; \
	    */bench_window) echo "== $$b"; \
	      if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $$b; \
	      elif command -v xvfb-run >/dev/null; then xvfb-run -a -s "-screen 0 1280x720x24" $$b; \
	      else echo "skipped: no display and no xvfb-run (Debian package xvfb)"; fi ;; \
	    *) echo "== $$b"; $$b --benchmark_min_time=0.2 ;; \
	  esac; \
	done

clean:
	rm -rf build build-debug build-asan

# The browser build into build/web/ (index.html, skylane.js/.wasm/.data): Debian's emscripten,
# with Bullet and SQLite built for wasm from Debian's sources (scripts/setup-web).
web:
	scripts/setup-web
	. scripts/web-env && emcmake cmake -S web -B build/web-cmake -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
	. scripts/web-env && cmake --build build/web-cmake -j $(JOBS)
