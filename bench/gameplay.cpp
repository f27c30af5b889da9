// Cost of the GamePlay scene: loading it (twenty level roots, four planes, HUD and panels, the
// ad services) and one frame of flight with the plane cruising between the rings (logic and
// physics, headless: no drawing).
#include <benchmark/benchmark.h>

#include "app/game_engine.h"
#include "flight/aeroplane_controller.h"
#include "flight/timer_reduce.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/physics/rigidbody.h"
#include "platform/storage/prefs.h"

namespace sky {
namespace {

// The runner's registration, without linking the runner.
struct GamePlayEngine {
    explicit GamePlayEngine(const std::filesystem::path& data) : owned(makeGameEngine(config(data))), engine(*owned) {
        engine.service<Prefs>().setInt("LevelNo", 1);
        engine.service<Prefs>().setInt("CarNo", 1);
    }
    static EngineConfig config(const std::filesystem::path& data) {
        EngineConfig c;
        c.dataDir = data;
        c.headless = true;
        return c;
    }
    LogCapture quiet;
    std::unique_ptr<Engine> owned;
    Engine& engine;
};

std::filesystem::path benchData() {
    auto dir = std::filesystem::temp_directory_path() / ("skylane-bench-gameplay-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_LoadGamePlay(benchmark::State& state) {
    auto data = benchData();
    GamePlayEngine world(data);
    world.engine.loadSceneNow("GamePlay");
    for (auto _ : state) world.engine.loadSceneNow("GamePlay");  // parse, build, awake
    state.SetLabel("20 levels, 4 planes");
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_LoadGamePlay)->Unit(benchmark::kMillisecond);

// What a player waits for before the window can draw, drawing aside: a new engine on a new data
// folder, the saved level and plane, the scene, and the first frame's logic.
void BM_StartGamePlay(benchmark::State& state) {
    auto data = benchData();
    for (auto _ : state) {
        std::filesystem::remove_all(data);
        GamePlayEngine world(data);
        world.engine.loadSceneNow("GamePlay");
        world.engine.frame(1.0 / 60);
    }
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_StartGamePlay)->Unit(benchmark::kMillisecond);

void BM_GamePlayFlightFrame(benchmark::State& state) {
    auto data = benchData();
    GamePlayEngine world(data);
    world.engine.loadSceneNow("GamePlay");
    constexpr double kStep = 0.02;
    Input& input = world.engine.service<Input>();
    world.engine.frame(kStep);
    input.setAxis("Vertical", 1);
    for (int i = 0; i < 200; ++i) world.engine.frame(kStep);  // rolling, rotate at 4 s
    input.setAxis("V", -0.1f);
    for (int i = 0; i < 150; ++i) world.engine.frame(kStep);  // airborne, towards the rings
    input.setAxis("V", 0);
    input.setAxis("Vertical", 0);
    // The cruise to come back to, so every measured frame is one of flight (not of a crash,
    // nor of a game stopped by an empty tank).
    GameObject* cruising = world.engine.findWithTag("Plane");
    auto* body = cruising->getComponent<Rigidbody>();
    auto* fuel = world.engine.findWithTag("Level")->getComponent<TimerReduce>();
    Vec3 position = cruising->transform().position(), velocity = body->velocity(), spin = body->angularVelocity();
    Quat rotation = cruising->transform().rotation();
    int64_t frames = 0;
    for (auto _ : state) {
        if (++frames % 500 == 0) {
            state.PauseTiming();
            cruising->transform().setPosition(position);
            cruising->transform().setRotation(rotation);
            body->setVelocity(velocity);
            body->setAngularVelocity(spin);
            fuel->timeLeft = fuel->temp;
            state.ResumeTiming();
        }
        world.engine.frame(kStep);  // exactly one physics step a frame
    }
    GameObject* plane = world.engine.findWithTag("Plane");
    auto* model = plane->getComponent<AeroplaneController>();
    state.counters["alt"] = model->Altitude();
    state.counters["kmh"] = glm::length(plane->getComponent<Rigidbody>()->velocity()) * 3.6;
    state.SetLabel("one frame = one fixed step");
    std::filesystem::remove_all(data);
}
BENCHMARK(BM_GamePlayFlightFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sky
