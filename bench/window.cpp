// The window benchmark: in one invocation, the minimal clear-and-swap program (bench_window_clear)
// and a GamePlay flight (level 1 in MainCar, its recorded script at the stick: take-off, climb
// and the first rings, on the real clock as a player flies it), each in its own
// process on the display that is there, uncapped at 1280x720. Prints for each the median,
// 1%-low (99th-percentile frame) and worst frame, the time from exec to the first frame drawn,
// and peak RSS, the game's own work per frame in the flight (engine.frame, update and draw
// calls, timed as the browser build's page times it), then the ratio of their median frame rates. Between them, the same program
// drawing one triangle: the memory any drawing costs on the GL that is there.
//
//   xvfb-run -s "-screen 0 1280x720x24" build/bench/bench_window [--seconds S] [--runs N]
//
// SKYLANE_GL=egl|glx picks the present path for all three.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_engine.h"
#include "platform/adnet/presets.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/host/window.h"
#include "platform/core/allocator.h"
#include "platform/render/renderer.h"
#include "platform/storage/prefs.h"
#include "platform/core/service.h"
#include "platform/ui/script.h"

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Where the resident memory is in flight: the largest mappings by name (anonymous pages as
// "[anon]"), from /proc/self/smaps.
void printResident() {
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long> kib;
    std::string line, name;
    while (std::getline(smaps, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first.find('-') != std::string::npos && first.back() != ':') {
            std::string perms, offset, dev, inode, path;
            words >> perms >> offset >> dev >> inode >> path;
            name = path.empty() ? "[anon]" : std::filesystem::path(path).filename().string();
        } else if (first == "Rss:") {
            long k = 0;
            words >> k;
            kib[name] += k;
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    long total = 0;
    for (auto& [n, k] : kib) {
        sorted.emplace_back(k, n);
        total += k;
    }
    std::sort(sorted.rbegin(), sorted.rend());
    std::cerr << "  flight: resident in the last frame " << total / 1024 << " MiB, the largest (MiB):";
    for (size_t i = 0; i < sorted.size() && i < 5; ++i) std::cerr << " " << sorted[i].second << " " << sorted[i].first / 1024;
    std::cerr << "\n";
}

// Stamps the end of the frame's work: its render hook runs after every other service's (the
// renderer's draw calls included), so from the loop's call before engine.frame to here is the
// game's own work in a frame, update and draw calls, as the page times engine.frame. Only the
// end-of-frame sequences run later.
class FrameEndStamp : public sky::Service {
public:
    using Service::Service;
    int order() const override { return std::numeric_limits<int>::max(); }
    void render() override { end = monotonicNs(); }
    long long end = 0;
};

// The flight, in the child: the same engine the runner makes, the recorded level-1 flight at the
// stick, frames uncapped.
int flightChild(double seconds, const std::string& out) {
    sky::Log::setSink([](sky::LogLevel, std::string_view text) {
        if (text.rfind("render:", 0) == 0) std::cerr << "  " << text << "\n";
    });
    // as the runner starts: the display is checked before anything else
    if (!sky::displayAvailable()) return 1;
    sky::EngineConfig config;
    config.headless = false;
    config.dataDir = std::filesystem::temp_directory_path() / ("skylane-bench-" + std::to_string(getpid()));
    auto engine = sky::makeGameEngine(config);
    engine->service<sky::Prefs>().setInt("LevelNo", 1);
    engine->service<sky::Prefs>().setInt("CarNo", 1);
    sky::applyAdsPreset(*engine, "nofill");  // no ad overlay over the flight
    engine->service<sky::InputScript>().setActions(
        sky::loadInputScript(std::filesystem::path(SKYLANE_SOURCE_DIR) / "tests/data/level1_maincar.json"));
    engine->loadSceneNow("GamePlay");
    auto& frameEnd = engine->service<FrameEndStamp>();
    sky::WindowOptions options;
    options.frameCap = 0;
    options.vsync = false;
    options.audio = false;
    std::vector<long long> stamps;
    long long until = 0;
    double drawing = 0;  // the renderer's own time on the main thread
    sky::RenderStats drawn;  // summed over the frames
    std::vector<double> work;  // ms a frame in engine.frame, from the second frame on
    long long workStart = 0;
    int rc = sky::runWindowed(*engine, options, [&] {
        // called before every frame: the gap between two calls is one frame, swap included
        long long t = monotonicNs();
        if (stamps.size() >= 2)
            if (auto* r = engine->findService<sky::Renderer>()) {
                drawing += r->lastSceneSeconds() + r->lastUiSeconds();
                const sky::RenderStats& s = r->lastStats();
                drawn.drawCalls += s.drawCalls;
                drawn.meshInstances += s.meshInstances;
                drawn.meshTriangles += s.meshTriangles;
                drawn.terrainTriangles += s.terrainTriangles;
                drawn.flatTriangles += s.flatTriangles;
            }
        if (workStart > 0 && frameEnd.end > workStart && stamps.size() >= 2)
            work.push_back(double(frameEnd.end - workStart) / 1e6);
        if (stamps.empty()) until = t + (long long)(seconds * 1e9);
        stamps.push_back(t);
        if (t < until) {
            workStart = monotonicNs();  // engine.frame comes next
            return true;
        }
        printResident();  // before the window and its GL state are gone
        return false;
    });
    std::error_code ignored;
    std::filesystem::remove_all(engine->config().dataDir, ignored);
    if (rc != 0 || stamps.size() < 3) return 1;
    double counted = double(stamps.size() - 2);
    std::cerr << "  flight: the renderer's calls take " << drawing * 1000.0 / counted
              << " ms a frame on the main thread; the rest is the engine, rasterising and presenting\n";
    if (!work.empty()) {
        std::sort(work.begin(), work.end());
        double sum = 0;
        for (double w : work) sum += w;
        std::fprintf(stderr, "  flight: game work (engine.frame) %.2f ms median, %.2f ms 99th, %.2f ms mean, %zu frames\n",
                     work[work.size() / 2], work[work.size() * 99 / 100], sum / double(work.size()), work.size());
    }
    std::cerr << "  flight: a frame hands the GL " << std::lround(double(drawn.drawCalls) / counted) << " draws, "
              << std::lround(double(drawn.meshTriangles) / counted) << " mesh (in "
              << std::lround(double(drawn.meshInstances) / counted) << " instances), "
              << std::lround(double(drawn.terrainTriangles) / counted) << " terrain and "
              << std::lround(double(drawn.flatTriangles) / counted) << " flat triangles\n";
    std::ofstream file(out);
    file << "first " << stamps[1] << "\n";
    for (size_t i = 2; i < stamps.size(); ++i) file << (stamps[i] - stamps[i - 1]) / 1000 << "\n";
    return 0;
}

struct Result {
    std::string name;
    bool ok = false;
    std::vector<double> frames;  // ms
    double firstMs = 0;
    double peakMiB = 0;
    double cpuSeconds = 0;  // every thread, user and system
    double medianFps() const { return frames.empty() ? 0 : 1000.0 / at(0.5); }
    double lowFps() const { return frames.empty() ? 0 : 1000.0 / at(0.99); }
    double worstMs() const { return frames.empty() ? 0 : frames.back(); }
    double at(double q) const { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; }
};

Result run(const std::string& name, std::vector<std::string> args, const std::string& out, bool toStdout) {
    Result r;
    r.name = name;
    std::filesystem::remove(out);
    long long start = monotonicNs();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (toStdout) {
            FILE* f = std::fopen(out.c_str(), "w");
            if (!f) _exit(127);
            dup2(fileno(f), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return r;
    std::ifstream in(out);
    std::string word;
    long long first = 0;
    if (!(in >> word >> first) || word != "first") return r;
    r.firstMs = double(first - start) / 1e6;
    long long us = 0;
    while (in >> us) r.frames.push_back(double(us) / 1000.0);
    std::sort(r.frames.begin(), r.frames.end());
    r.ok = !r.frames.empty();
    return r;
}

void print(const Result& r) {
    if (!r.ok) {
        std::printf("%-22s failed\n", r.name.c_str());
        return;
    }
    // CPU time of all threads per frame, over the whole process (start-up included): steadier
    // than frame rates on a machine that others share
    std::printf("%-22s %8.0f %8.0f %9.2f ms %8.0f ms %7.1f MiB %7zu %8.2f ms\n", r.name.c_str(), r.medianFps(),
                r.lowFps(), r.worstMs(), r.firstMs, r.peakMiB, r.frames.size(),
                r.cpuSeconds * 1000.0 / double(r.frames.size()));
}

}  // namespace

int main(int argc, char** argv) {
    sky::tuneAllocatorForScenes();  // as the game's main() does
    if (argc >= 4 && std::strcmp(argv[1], "--flight") == 0) return flightChild(std::atof(argv[2]), argv[3]);
    double clearSeconds = 5, flightSeconds = 12;
    int runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) clearSeconds = flightSeconds = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_window: no display; run it under xvfb-run -s \"-screen 0 1280x720x24\"\n");
        return 1;
    }
    // every program gets the rasteriser threads the game takes
    sky::chooseSoftwareRasterThreads();
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    std::string clear = (self.parent_path() / "bench_window_clear").string();
    std::string out = (std::filesystem::temp_directory_path() / ("skylane-bench-window-" + std::to_string(getpid()))).string();

    std::printf("%-22s %8s %8s %12s %11s %11s %7s %11s\n", "program", "median", "1%-low", "worst frame", "first frame",
                "peak RSS", "frames", "CPU");
    std::printf("%-22s %8s %8s %12s %11s %11s %7s %11s\n", "", "fps", "fps", "", "", "", "", "a frame");
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        Result c = run("clear-and-swap", {clear, std::to_string(clearSeconds)}, out, true);
        Result t = run("one triangle", {clear, std::to_string(clearSeconds), "triangle"}, out, true);
        Result f = run("GamePlay flight", {self.string(), "--flight", std::to_string(flightSeconds), out}, out, false);
        print(c);
        print(t);
        print(f);
        if (c.ok && f.ok) std::printf("ratio (median fps, flight / clear-and-swap): %.2f\n", f.medianFps() / c.medianFps());
        failed += !c.ok || !t.ok || !f.ok;
    }
    std::filesystem::remove(out);
    return failed ? 1 : 0;
}
