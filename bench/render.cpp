// Frame time of the test-flight scene in the real window at 1280 x 720 (run it on a display,
// e.g. `xvfb-run -s "-screen 0 1280x720x24" bench_render` for Mesa llvmpipe): median and 99th
// percentile over 600 frames with the throttle open, the shares of game logic, physics and
// drawing, and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "app/game_engine.h"
#include "platform/audio/audio.h"
#include "flight/register.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/input.h"
#include "platform/physics/register.h"
#include "platform/render/register.h"
#include "platform/host/window.h"
#include "platform/ui/ui.h"

namespace {

using WallClock = std::chrono::steady_clock;
// Seconds as a double from a clock that cannot step backwards, so a later reading minus an earlier
// one is never negative.
double now() { return std::chrono::duration<double>(WallClock::now().time_since_epoch()).count(); }

// Marks taken at fixed places of the frame by services ordered around everyone else's hooks.
struct Marks {
    // physics is a running total, so a reader has to take the difference between two frames; the
    // other marks are overwritten as each frame goes on.
    double frameStart = 0, physics = 0, physicsStart = 0, renderStart = 0, renderEnd = 0;
};

// Each Order makes a distinct type, which lets one engine hold four of these as separate services.
// The hooks write through marks without checking it, so it must be set before the next frame runs.
template <int Order>
class Probe : public sky::Service {
public:
    explicit Probe(sky::Engine& e) : Service(e) {}
    int order() const override { return Order; }
    void readInput() override {
        if (Order < 0) marks->frameStart = now();
    }
    void physicsStep(double) override {
        if (Order < 0) marks->physicsStart = now();
        else marks->physics += now() - marks->physicsStart;
    }
    void render() override {
        // Two probes lie below 1000 and two above; within each pair the one that runs last leaves
        // its value.
        if (Order < 1000) marks->renderStart = now();
        else marks->renderEnd = now();
    }
    Marks* marks = nullptr;
};

void BM_TestFlightFrame(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || !sky::displayAvailable()) {
        state.SkipWithError("no display: run under xvfb-run -s \"-screen 0 1280x720x24\"");
        return;
    }
    sky::LogCapture quiet;
    for (auto _ : state) {
        sky::EngineConfig config;
        config.headless = false;
        auto owned = sky::makeGameEngine(config);
        sky::Engine& engine = *owned;
        engine.service<sky::Device>();
        engine.loadSceneNow("TestFlight");
        Marks marks;
        engine.service<Probe<-100000>>().marks = &marks;
        engine.service<Probe<100000>>().marks = &marks;
        engine.service<Probe<999>>().marks = &marks;
        engine.service<Probe<1001>>().marks = &marks;

        const int warmUp = 60, measured = 600;
        std::vector<double> frames, logic, physics, drawing;
        double last = 0, lastPhysics = 0;
        int n = 0;
        sky::WindowOptions options;
        options.frameCap = 0;
        options.vsync = false;
        options.audio = false;
        sky::runWindowed(engine, options, [&] {
            double t = now();
            // Calls 0 to 60 record nothing. Calls 61 to 660 each record the frame that has just
            // ended, which makes 600 samples, and call 660 also ends the run.
            if (n > warmUp) {
                double iteration = t - last;
                double engineFrame = marks.renderEnd - marks.frameStart;
                double step = marks.physics - lastPhysics;
                // Time outside the engine's own frame, such as the buffer swap, counts as drawing.
                // With a 10 ms iteration, an 8 ms engine frame and 3 ms between the render marks,
                // draw is 3 + 2 = 5 ms.
                double draw = (marks.renderEnd - marks.renderStart) + (iteration - engineFrame);
                frames.push_back(iteration);
                physics.push_back(step);
                drawing.push_back(draw);
                logic.push_back(std::max(0.0, iteration - step - draw));
            }
            // Kept up to date during the warm-up too, so the first recorded differences span one
            // frame and not sixty.
            lastPhysics = marks.physics;
            last = t;
            engine.service<sky::Input>().setAxis("Vertical", 1);
            return n++ < warmUp + measured;
        });
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        auto sum = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v) s += x;
            return s;
        };
        double total = sum(frames);
        if (sorted.empty() || total <= 0) {
            state.SkipWithError("no frames ran");
            return;
        }
        // For 600 frames this is index 300, the upper of the two middle values; the percentile
        // below takes index 594, which leaves five slower frames above it.
        state.counters["median_ms"] = sorted[sorted.size() / 2] * 1000;
        state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)] * 1000;
        state.counters["logic_share"] = sum(logic) / total;
        state.counters["physics_share"] = sum(physics) / total;
        state.counters["draw_share"] = sum(drawing) / total;
    }
    rusage usage{};
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process so far, scene loading and
    // warm-up included.
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
// One iteration is a whole run of engine start, warm-up and measured frames, so the counters hold
// the results and the reported time is only the length of that run.
BENCHMARK(BM_TestFlightFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
