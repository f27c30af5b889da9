// The content at speed: loading GamePlay with the island world, and whole flights by the
// reference autopilot, headless on one core, reported as simulated seconds per wall second
// on one core (the "x real time" counter; "wall" counts the wall clock of a busy machine too).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "app/game_engine.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/storage/prefs.h"
#include "tools/autopilot/autopilot.h"

namespace sky {
namespace {

// CPU seconds of this thread: the machine may be busy with other work.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Headless {
    Headless(int level, int car) : data(folder()), owned(makeGameEngine(config(data))), engine(*owned) {
        engine.service<Prefs>().setInt("LevelNo", level);
        engine.service<Prefs>().setInt("CarNo", car);
    }
    ~Headless() {
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    static std::filesystem::path folder() {
        static int count = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("skylane-bench-autopilot-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::create_directories(dir);
        return dir;
    }
    static EngineConfig config(const std::filesystem::path& data) {
        EngineConfig c;
        c.dataDir = data;
        c.headless = true;
        return c;
    }
    std::filesystem::path data;
    LogCapture quiet;
    std::unique_ptr<Engine> owned;
    Engine& engine;
};

void BM_LoadGamePlayWithTheWorld(benchmark::State& state) {
    Headless world(1, 1);
    world.engine.loadSceneNow("GamePlay");
    for (auto _ : state) world.engine.loadSceneNow("GamePlay");  // parse, build, awake; the height map read
    state.SetLabel("island, 8 airports, 560 trees and rocks, 20 levels, 4 planes");
}
BENCHMARK(BM_LoadGamePlayWithTheWorld)->Unit(benchmark::kMillisecond);

// One whole flight a benchmark iteration: scene load, take-off to the stop in the zone.
void BM_AutopilotFlight(benchmark::State& state) {
    int level = int(state.range(0)), car = int(state.range(1));
    double simulated = 0, wall = 0, cpu = 0;
    for (auto _ : state) {
        Headless world(level, car);
        world.engine.loadSceneNow("GamePlay");
        AutopilotOptions options;
        options.logEverySecond = false;
        Autopilot* pilot = startAutopilot(world.engine, options);
        // the first frame starts the scene and synthesises its sound clips, once a run
        world.engine.frame(1.0 / 60.0);
        double startedAt = world.engine.clock().unscaledTime;
        auto begin = std::chrono::steady_clock::now();
        double cpuBegin = threadSeconds();
        while (!world.engine.quitRequested() && world.engine.clock().unscaledTime < 3600)
            world.engine.frame(1.0 / 60.0);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        cpu += threadSeconds() - cpuBegin;
        simulated += world.engine.clock().unscaledTime - startedAt;
        if (!pilot || pilot->outcome() != "level complete") state.SkipWithError("the flight did not complete");
    }
    state.counters["x real time"] = simulated / cpu;        // game seconds per second of one core
    state.counters["x real time, wall"] = simulated / wall;  // the same by the wall clock
    state.counters["game s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AutopilotFlight)->Args({1, 1})->Args({10, 1})->Args({20, 4})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sky
