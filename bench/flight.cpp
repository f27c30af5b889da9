// Cost of the flight model in the test-flight scene: one physics step with the plane cruising
// (pilot input, Move with its ray cast, the physics step), and Move on its own.
#include <benchmark/benchmark.h>

#include "flight/aeroplane_controller.h"
#include "flight/register.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/physics/register.h"
#include "platform/physics/rigidbody.h"
#include "platform/animation/animation.h"
#include "platform/audio/audio.h"
#include "platform/render/register.h"
#include "platform/ui/ui.h"

namespace sky {
namespace {

struct CruisingPlane {
    CruisingPlane() {
        (void)engine.service<Device>();  // until sky_ui links sky_device itself
        Registry& r = engine.registry();
        registerUi(r);
        if (!r.find("Rigidbody")) registerPhysics(r);
        if (!r.find("Animation")) registerAnimation(r);
        if (!r.find("MeshRenderer")) registerRender(r);
        if (!r.find("AeroplaneController")) registerFlight(r);
        if (!r.find("EngineSound")) registerAudio(r);  // the planes' engine drone
        engine.loadSceneNow("TestFlight");
        engine.frame(kStep);
        Input& input = engine.service<Input>();
        input.setAxis("Vertical", 1);
        input.setAxis("V", -0.25f);
        for (int i = 0; i < 500; ++i) engine.frame(kStep);  // ten seconds: airborne and climbing
        input.setAxis("V", 0);
        plane = engine.find("/MainCar")->getComponent<AeroplaneController>();
    }
    static constexpr double kStep = 0.02;
    LogCapture quiet;
    Engine engine;
    AeroplaneController* plane = nullptr;
};

void BM_FlightStep(benchmark::State& state) {
    CruisingPlane world;
    for (auto _ : state) world.engine.frame(CruisingPlane::kStep);  // exactly one physics step
    state.SetLabel("one frame = one fixed step");
}
BENCHMARK(BM_FlightStep)->Unit(benchmark::kMicrosecond);

void BM_MoveOnly(benchmark::State& state) {
    CruisingPlane world;
    world.engine.clock().deltaTime = CruisingPlane::kStep;
    for (auto _ : state) world.plane->Move(0.1f, -0.05f, 0.1f, 1, false);
}
BENCHMARK(BM_MoveOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sky
