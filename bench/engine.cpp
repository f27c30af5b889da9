// Engine cost: one frame of 2,000 objects with 3 components each (with and without lookups by
// tag), and loading such scenes at three sizes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky {
namespace {

class Spin : public Component {
public:
    float speed = 1;
    float angle = 0;
    void update() override { angle += speed * float(engine().clock().deltaTime); }
};
class Step : public Component {
public:
    int steps = 0;
    void fixedUpdate() override { ++steps; }
};
class Idle : public Component {};

std::string sceneJson(int objects) {
    std::string s = R"({"scene":"Bench","objects":[)";
    for (int i = 0; i < objects; ++i) {
        if (i) s += ",";
        s += R"({"name":"O)" + std::to_string(i) + R"(","tag":"T","position":[1,2,3],"components":[)"
             R"({"type":"Spin","speed":2},{"type":"Step"},{"type":"Idle"}]})";
    }
    return s + "]}";
}

void registerBench(Registry& r) {
    r.add<Spin>("Spin").field("speed", &Spin::speed);
    r.add<Step>("Step");
    r.add<Idle>("Idle");
}

std::filesystem::path writeScene(int objects) {
    auto path = std::filesystem::temp_directory_path() / ("skylane-bench-" + std::to_string(objects) + ".json");
    std::ofstream(path) << sceneJson(objects);
    return path;
}

void BM_Frame2000Objects(benchmark::State& state) {
    Log::setSink(nullptr);
    Engine engine;
    registerBench(engine.registry());
    engine.loadSceneNow(writeScene(2000).string());
    engine.frame(1.0 / 60);
    for (auto _ : state) engine.frame(1.0 / 60);
}
BENCHMARK(BM_Frame2000Objects)->Unit(benchmark::kMicrosecond);

// The same frame with ten lookups by tag, as game components make them: the common tag every
// object has, a rare one at the scene's end, one no object has, and all holders of a tag.
void BM_Frame2000ObjectsTenTagLookups(benchmark::State& state) {
    Log::setSink(nullptr);
    Engine engine;
    registerBench(engine.registry());
    engine.loadSceneNow(writeScene(2000).string());
    engine.findPath("/O1999", false)->setTag("Plane");
    engine.findPath("/O1000", false)->setTag("Ring");
    engine.findPath("/O1500", false)->setTag("Ring");
    engine.frame(1.0 / 60);
    size_t found = 0;
    for (auto _ : state) {
        engine.frame(1.0 / 60);
        for (int i = 0; i < 2; ++i) {
            found += engine.findWithTag("T") != nullptr;
            found += engine.findWithTag("Plane") != nullptr;
            found += engine.findWithTag("Missing") != nullptr;
            found += engine.findAllWithTag("Ring").size();
            found += engine.findWithTag("Ring") != nullptr;
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_Frame2000ObjectsTenTagLookups)->Unit(benchmark::kMicrosecond);

// Lookups by type as services make them every frame: all 2,000 of a type, and the first one.
void BM_LookupsByType2000Objects(benchmark::State& state) {
    Log::setSink(nullptr);
    Engine engine;
    registerBench(engine.registry());
    engine.loadSceneNow(writeScene(2000).string());
    engine.frame(1.0 / 60);
    size_t found = 0;
    for (auto _ : state) {
        found += engine.findAll<Spin>().size();
        found += engine.findFirst<Idle>() != nullptr;
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_LookupsByType2000Objects)->Unit(benchmark::kMicrosecond);

void BM_LoadScene(benchmark::State& state) {
    Log::setSink(nullptr);
    auto path = writeScene(int(state.range(0)));
    Engine engine;
    registerBench(engine.registry());
    for (auto _ : state) engine.loadSceneNow(path.string());
    state.counters["objects"] = double(state.range(0));
}
// 2,000 is the budget case; 10,000 against 100,000 shows the load grows linearly. Each load
// replaces the scene before it, so leaving that scene is part of the time.
BENCHMARK(BM_LoadScene)->Arg(2000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first load of a run: into an empty engine (its end is not timed).
void BM_LoadSceneIntoANewEngine(benchmark::State& state) {
    Log::setSink(nullptr);
    auto path = writeScene(int(state.range(0)));
    for (auto _ : state) {
        auto engine = std::make_unique<Engine>();
        registerBench(engine->registry());
        engine->loadSceneNow(path.string());
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadSceneIntoANewEngine)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseDataFile(benchmark::State& state) {
    std::string text = sceneJson(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(parseDataFile(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseDataFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sky
