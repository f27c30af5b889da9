// Cost of bringing many static box colliders into the physics world (their first step), all at
// one point against spread on a grid; and of the steps that follow. A scene that piles colliders
// on one spot must not cost more than the same number laid out apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/register.h"

namespace {

using sky::Vec3;

constexpr float kDt = 0.02f;

// range(0): colliders; range(1): 1 all at one point, 0 on a grid 20 m apart.
void BM_StaticCollidersFirstStep(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool onePoint = state.range(1) != 0;
    const int side = int(std::ceil(std::sqrt(double(count))));
    double later = 0, teardown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<sky::Engine>();
        sky::registerPhysics(engine->registry());
        for (int i = 0; i < count; ++i) {
            auto& o = engine->createObject("Box" + std::to_string(i));
            o.transform().setPosition(onePoint ? Vec3(100, 5, -40) : Vec3((i % side) * 20.0f, 5, (i / side) * 20.0f));
            o.addComponent<sky::BoxCollider>().size = {10, 10, 10};
        }
        auto& physics = engine->service<sky::Physics>();
        state.ResumeTiming();
        physics.physicsStep(kDt);
        state.PauseTiming();
        // The steps after the first, where Bullet settles objects that have not moved.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) physics.physicsStep(kDt);
        auto mid = std::chrono::steady_clock::now();
        engine.reset();
        auto end = std::chrono::steady_clock::now();
        later += std::chrono::duration<double>(mid - start).count();
        teardown += std::chrono::duration<double>(end - mid).count();
        state.ResumeTiming();
    }
    state.counters["next4StepsMs"] = 1000 * later / double(state.iterations());
    state.counters["teardownMs"] = 1000 * teardown / double(state.iterations());
}
BENCHMARK(BM_StaticCollidersFirstStep)
    ->ArgsProduct({{1000, 5000, 20000, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
