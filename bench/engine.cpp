// Engine cost: one frame of 2,000 objects with 3 components each, and loading such a scene.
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

void BM_LoadScene2000Objects(benchmark::State& state) {
    Log::setSink(nullptr);
    auto path = writeScene(2000);
    Engine engine;
    registerBench(engine.registry());
    for (auto _ : state) engine.loadSceneNow(path.string());
}
BENCHMARK(BM_LoadScene2000Objects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sky
