// The program's own work from start to the first frame of the launch scene, and the load of each
// scene of the app (file read, objects built, awake and start, one frame), headless: the timed
// waits of the scenes are not part of it. Each should stay well under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "ads/register.h"
#include "flight/register.h"
#include "houseads/register.h"
#include "platform/adnet/register.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/java/register.h"
#include "platform/net/register.h"
#include "platform/physics/register.h"
#include "platform/render/register.h"
#include "platform/render/window.h"
#include "platform/storage/register.h"
#include "platform/ui/ui.h"
#include "progression/register.h"
#include "shell/register.h"

namespace sky {
namespace {

// A data folder of its own, so no run touches the player's saved progress.
struct BenchData {
    BenchData() {
        path = std::filesystem::temp_directory_path() / ("skylane-bench-shell-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(path);
    }
    ~BenchData() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// What the runner does before its first scene, short of opening a window.
std::unique_ptr<Engine> startEngine(const std::filesystem::path& dataDir, bool headless = true) {
    EngineConfig config;
    config.dataDir = dataDir;
    config.headless = headless;
    auto engine = std::make_unique<Engine>(config);
    Registry& r = engine->registry();
    registerUi(r);
    registerAudio(r);
    registerStorage(r);
    registerNet(r);
    registerJava(r);
    registerPhysics(r);
    registerRender(r);
    registerAdnet(r);
    registerAds(r);
    registerHouseads(r);
    registerFlight(r);
    registerShell(r);
    registerProgression(r);
    attachPresentation(*engine);
    return engine;
}

void BM_StartToFirstLaunchFrame(benchmark::State& state) {
    LogCapture quiet;
    BenchData data;
    for (auto _ : state) {
        auto engine = startEngine(data.path);
        engine->loadSceneNow(engine->buildOrder().front());
        engine->frame(1.0 / 60);
        benchmark::DoNotOptimize(engine->sceneName());
        state.PauseTiming();
        engine.reset();  // the teardown is not part of a start
        std::filesystem::remove_all(data.path);
        std::filesystem::create_directories(data.path);
        state.ResumeTiming();
    }
    state.SetLabel("engine, registry, prefs, Launch.json, first frame");
}
BENCHMARK(BM_StartToFirstLaunchFrame)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same in the window build, up to the end of the first drawn frame; opening the window and
// its GL context is counted apart. Needs a display: under Xvfb it draws with llvmpipe.
void BM_StartToFirstDrawnLaunchFrame(benchmark::State& state) {
    if (!displayAvailable()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    LogCapture quiet;
    BenchData data;
    double windowSeconds = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto engine = startEngine(data.path, false);
        engine->loadSceneNow(engine->buildOrder().front());
        WindowOptions options;
        options.frameCap = 0;
        options.vsync = false;
        options.audio = false;
        auto beforeWindow = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point windowReady, drawn;
        int calls = 0;
        runWindowed(*engine, options, [&] {
            (calls == 0 ? windowReady : drawn) = std::chrono::steady_clock::now();
            return calls++ == 0;
        });
        using Seconds = std::chrono::duration<double>;
        // The window and its GL context are the system's work; the rest is ours.
        state.SetIterationTime(Seconds(beforeWindow - started).count() + Seconds(drawn - windowReady).count());
        windowSeconds += Seconds(windowReady - beforeWindow).count();
        engine.reset();
        std::filesystem::remove_all(data.path);
        std::filesystem::create_directories(data.path);
    }
    state.counters["window_and_gl_ms"] = 1000 * windowSeconds / double(state.iterations());
    state.SetLabel("window build: engine, Launch.json, first frame drawn; window and GL context apart");
}
BENCHMARK(BM_StartToFirstDrawnLaunchFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// Loading one scene on a running engine, as a scene change does, with its first frame.
void BM_LoadScene(benchmark::State& state, const char* scene) {
    LogCapture quiet;
    BenchData data;
    auto engine = startEngine(data.path);
    engine->loadSceneNow("Launch");
    engine->frame(1.0 / 60);
    for (auto _ : state) {
        engine->loadSceneNow(scene);
        engine->frame(1.0 / 60);
        state.PauseTiming();
        engine->loadSceneNow("Launch");  // leave it, so the next round loads it afresh
        engine->frame(1.0 / 60);
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_LoadScene, Launch, "Launch")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_LoadScene, MainMenu, "MainMenu")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_LoadScene, SelectionMenu, "SelectionMenu")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(BM_LoadScene, GamePlay, "GamePlay")->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace sky
