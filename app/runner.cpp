#include "app/runner.h"

#include <unistd.h>

#include <csignal>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/game_engine.h"
#include "flight/demo.h"
#include "tools/autopilot/autopilot.h"
#include "platform/adnet/presets.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/device/device.h"
#include "platform/host/window.h"
#ifdef __EMSCRIPTEN__
#include "platform/host/web_host.h"
#endif
#include "platform/storage/prefs.h"
#include "platform/ui/controls.h"
#include "platform/ui/script.h"
#include "platform/ui/ui.h"

namespace sky {

std::string runnerUsage() {
    return "usage: skylane [--help] [--headless] [--data-dir DIR] [--scene NAME_OR_PATH] [--seconds S | --frames N] "
           "[--frame-dt S] [--pref KEY=VALUE]... [--script FILE] [--ads fill|nofill|slow] [--log-time] "
           "[--print-prefs] [--print-texts] [--print-active PATH]... [--print-ads] [--screenshot FILE] "
           "[--window WxH] [--frame-cap FPS] [--demo] [--print-tree] [--today YYYY-MM-DD] "
           "[--autopilot [--record FILE] [--stay]]";
}

namespace {

// Finite numbers only: "nan" and "inf" read as numbers but no run would ever reach them.
bool parseDouble(const std::string& s, double& out) {
    // from_chars ignores the locale and skips no leading spaces. Comparing p with the end demands
    // that the whole text is used: "1.5" passes, "1.5s" and an empty string do not.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// Bounds that keep a headless run finite in practice: a frame shorter than this would need
// billions of frames per virtual second.
constexpr double kMinFrameDt = 1e-4;
// Together the bounds allow at most 1e6 / 1e-4 = 1e10 frames for a run limited by --seconds.
constexpr double kMaxSeconds = 1e6;

// A number too large for T is refused, not wrapped: "3000000000" fails for a 32-bit int. Negative
// numbers pass, so the callers check the sign where it matters.
template <class T>
bool parseInt(const std::string& s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<RunnerOptions> parseRunnerFlags(const std::vector<std::string>& args, std::string& error) {
    RunnerOptions o;
    auto bad = [&](const std::string& why) {
        error = why + "\n" + runnerUsage();
        return std::nullopt;
    };
    // asking for the usage gets it, whatever else is on the line
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            o.help = true;
            return o;
        }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") o.headless = true;
        else if (a == "--log-time") o.logTime = true;
        else if (a == "--print-prefs") o.printPrefs = true;
        else if (a == "--print-texts") o.printTexts = true;
        else if (a == "--print-ads") o.printAds = true;
        else if (a == "--demo") o.demo = true;
        else if (a == "--autopilot") o.autopilot = true;
        else if (a == "--stay") o.stay = true;
        else if (a == "--record") {
            if (!value(o.record)) return bad("--record needs a file");
        }
        else if (a == "--print-tree") o.printTree = true;
        else if (a == "--data-dir") {
            if (!value(o.dataDir)) return bad("--data-dir needs a folder");
        } else if (a == "--scene") {
            if (!value(o.scene)) return bad("--scene needs a name or path");
        } else if (a == "--script") {
            if (!value(o.script)) return bad("--script needs a file");
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return bad("--screenshot needs a file");
        } else if (a == "--print-active") {
            if (!value(v)) return bad("--print-active needs an object path");
            o.printActive.push_back(v);
        } else if (a == "--ads") {
            if (!value(o.ads) || (o.ads != "fill" && o.ads != "nofill" && o.ads != "slow"))
                return bad("--ads takes fill, nofill or slow");
        } else if (a == "--seconds") {
            double s = 0;
            if (!value(v) || !parseDouble(v, s) || s < 0 || s > kMaxSeconds)
                return bad("--seconds needs a number of seconds (0 to 1000000)");
            o.seconds = s;
        } else if (a == "--frames") {
            long n = 0;
            if (!value(v) || !parseInt(v, n) || n < 0) return bad("--frames needs a whole number");
            o.frames = n;
        } else if (a == "--frame-dt") {
            if (!value(v) || !parseDouble(v, o.frameDt) || o.frameDt < kMinFrameDt || o.frameDt > 1)
                return bad("--frame-dt needs a frame length in seconds (0.0001 to 1)");
            o.frameDtGiven = true;
        } else if (a == "--pref") {
            size_t eq;
            int n = 0;
            if (!value(v) || (eq = v.find('=')) == std::string::npos || eq == 0 || !parseInt(v.substr(eq + 1), n))
                return bad("--pref needs KEY=VALUE with a whole-number value");
            o.prefs.emplace_back(v.substr(0, eq), n);
        } else if (a == "--window") {
            if (!value(v) || !parseWindowSize(v, o.windowWidth, o.windowHeight))
                return bad("--window needs WIDTHxHEIGHT (1 to 16384 each)");
        } else if (a == "--today") {
            if (!value(o.today) || !Device::parseDate(o.today)) return bad("--today needs a date YYYY-MM-DD");
        } else if (a == "--frame-cap") {
            // 30 saves battery on laptops; 0 lets the display's refresh decide.
            if (!value(v) || !parseInt(v, o.frameCap) || o.frameCap < 0 || o.frameCap > 1000)
                return bad("--frame-cap needs frames per second (0 for none)");
        } else {
            return bad("unknown flag " + a);
        }
    }
    if (o.seconds && o.frames) return bad("give --seconds or --frames, not both");
    if (!o.record.empty() && !o.autopilot) return bad("--record needs --autopilot");
    if (o.stay && !o.autopilot) return bad("--stay needs --autopilot");
    return o;
}

namespace {

void printTexts(Engine& engine) {
    // Texts are written as they stand, so one with line breaks takes up several lines of output.
    for (GameObject* o : engine.allObjects(false))
        for (Text* t : o->getComponents<Text>())
            if (t->isActiveAndEnabled()) std::cout << o->path() << ": " << t->text << "\n";
}

// A handler as scene writers see it: Type.Method, with its fixed argument, and its target.
std::string describeBinding(const Binding& b) {
    // A binding without a resolved type or method still gets an entry, so it shows up in the tree.
    if (!b.type || !b.method) return "?";
    std::string text = b.type->name + "." + b.method->name;
    // The argument holds one kind of value at a time, so at most one branch matches, and an
    // argument of no listed kind adds nothing. A button that requests an interstitial reads as
    // AdmobAds_Custom.RequestInterstitial(false), followed by " @" and the target's path.
    if (auto* s = std::get_if<std::string>(&b.arg)) text += "(\"" + *s + "\")";
    else if (auto* f = std::get_if<bool>(&b.arg)) text += *f ? "(true)" : "(false)";
    else if (auto* i = std::get_if<int>(&b.arg)) text += "(" + std::to_string(*i) + ")";
    else if (auto* x = std::get_if<float>(&b.arg)) text += "(" + formatNumber(*x) + ")";
    if (GameObject* target = b.target.get()) text += " @" + target->path();
    return text;
}

// Every object, one line each: path, active or not, tag, layer, component types, and the
// handlers bound to its buttons and dropdowns (and the virtual button an InputButton feeds).
void printTree(Engine& engine) {
    for (GameObject* o : engine.allObjects(true)) {
        // Destroyed objects and components can still be listed, so both loops pass over them.
        if (o->destroyed()) continue;
        std::string types, handlers;
        for (const auto& c : o->components()) {
            if (c->destroyed()) continue;
            // A component without a type name is shown as "?" and so keeps its place in the list.
            types += (types.empty() ? "" : ",") + (c->typeName().empty() ? std::string("?") : c->typeName());
            const BindingList* list = nullptr;
            if (auto* button = dynamic_cast<Button*>(c.get())) list = &button->onClick;
            else if (auto* dropdown = dynamic_cast<Dropdown*>(c.get())) list = &dropdown->onValueChanged;
            if (list)
                for (const Binding& b : *list) handlers += (handlers.empty() ? "" : "; ") + describeBinding(b);
            // An on-screen button that feeds a virtual button calls nothing: name what it feeds.
            if (auto* feed = dynamic_cast<InputButton*>(c.get()))
                handlers += (handlers.empty() ? "" : "; ") + std::string("InputButton(\"") + feed->button + "\")";
        }
        // The tabs are written around empty values too, so a line without a tag or handlers still
        // has its six columns.
        std::cout << o->path() << '\t' << (o->activeInHierarchy() ? "active" : "inactive") << '\t' << o->tag() << '\t'
                  << o->layer() << '\t' << types << '\t' << handlers << '\n';
    }
}

// Set by SIGINT, SIGTERM or SIGHUP to the signal's number: the run ends at the next frame and
// cleans up as on any other end, so an interrupted demo leaves no data folder behind.
volatile std::sig_atomic_t stopSignal = 0;

void stopOnSignals() {
    struct sigaction action = {};
    action.sa_handler = [](int signal) { stopSignal = signal; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends a run that does not stop
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

// The demo's throwaway data folder, removed however the run ends (errors included). Made
// before the engine, so it goes after the engine has closed the files in it.
struct ThrowawayFolder {
    std::filesystem::path path;
    ~ThrowawayFolder() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

int runHeadless(Engine& engine, const RunnerOptions& o) {
    // Without a limit a headless run ends when the game quits, or after ten virtual minutes
    // (an hour under the autopilot, which ends the run itself).
    double limit = o.seconds.value_or(o.autopilot ? 3600.0 : 600.0);
    long frames = 0;
    while (!engine.quitRequested() && !stopSignal) {
        if (o.frames && frames >= *o.frames) break;
        if (!o.frames && engine.clock().unscaledTime >= limit - 1e-9) break;
        engine.frame(o.frameDt);
        ++frames;
    }
    return 0;
}

}  // namespace

namespace {

// One run: its options as the run settles them, and its engine. The log sink stamps lines with
// this engine's clock while `engine` is set.
struct Session {
    RunnerOptions o;
    bool autopilotDemo = false;
    Engine* engine = nullptr;
    std::unique_ptr<Engine> owned;

    // However the run ends, the engine goes while its log still prints (the store's last try to
    // save, and the line naming what it could not, come as it closes), then the sink. Its lines
    // then carry no stamp from the clock that is going.
    ~Session() {
        engine = nullptr;
        owned.reset();
        std::cout.flush();
        Log::setSink(nullptr);
    }
};

int run(Session& session, ThrowawayFolder& demoData);

}  // namespace

int runMain(int argc, char** argv) {
    std::string error;
    auto parsed = parseRunnerFlags(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::cerr << error << "\n";
        return 2;
    }
    if (parsed->help) {
        std::cout << runnerUsage() << "\n";
        return 0;
    }
    ThrowawayFolder demoData;
    try {
        Session session;
        session.o = *parsed;
        return run(session, demoData);
    } catch (const std::exception& e) {
        // ended here rather than in std::terminate, so the demo's folder still goes
        std::cerr << "[error] runner: " << e.what() << "\n";
        return 1;
    }
}

namespace {

// Headless, the demo is the autopilot flying level 1 with MainCar, in a data folder of its
// own so a demo never touches a player's progress.
void settleOptions(Session& session, ThrowawayFolder& demoData) {
    RunnerOptions& o = session.o;
    if (!o.headless && !displayAvailable()) o.headless = true;
    session.autopilotDemo = o.demo && o.headless && o.scene.empty();
    if (!session.autopilotDemo) return;
    o.autopilot = true;
    o.scene = "GamePlay";
    auto given = [&](const std::string& key) {
        for (auto& [k, v] : o.prefs)
            if (k == key) return true;
        return false;
    };
    if (!given("LevelNo")) o.prefs.emplace_back("LevelNo", 1);
    if (!given("CarNo")) o.prefs.emplace_back("CarNo", 1);
    if (o.dataDir.empty()) {
        demoData.path = std::filesystem::temp_directory_path() / ("skylane-demo-" + std::to_string(::getpid()));
        o.dataDir = demoData.path.string();
    }
}

void logToStdout(Session& session) {
    std::ios::sync_with_stdio(false);
    Log::setSink([&session](LogLevel level, std::string_view text) {
        if (session.o.logTime && session.engine) {
            char t[32];
            auto end = std::to_chars(t, t + sizeof t, session.engine->clock().time, std::chars_format::fixed, 3).ptr;
            std::cout << std::string_view(t, size_t(end - t)) << " " << session.engine->sceneName() << " ";
        }
        std::cout << "[" << logLevelName(level) << "] " << text << "\n";
    });
}

// The engine with the run's saved keys, date, ads and script, the first scene loaded and the
// autopilot aboard. Returns the exit code of a run that cannot start, nullopt when it can.
std::optional<int> setUp(Session& session) {
    const RunnerOptions& o = session.o;
    EngineConfig config;
    config.headless = o.headless;
    if (!o.dataDir.empty()) config.dataDir = o.dataDir;
    session.owned = makeGameEngine(config);
    Engine& engine = *session.owned;
    session.engine = &engine;

    for (auto& [key, value] : o.prefs) engine.service<Prefs>().setInt(key, value);
    if (!o.today.empty()) engine.service<Device>().setNow(Device::parseDate(o.today));
    applyAdsPreset(engine, o.ads);  // the flag parser let through only known names

    if (!o.script.empty()) {
        try {
            std::optional<double> recorded;
            engine.service<InputScript>().setActions(loadInputScript(o.script, &recorded));
            if (recorded && !o.frameDtGiven) session.o.frameDt = *recorded;
            else if (recorded && std::fabs(*recorded - o.frameDt) > 1e-9)
                Log::info("runner: " + o.script + " was recorded at --frame-dt " + std::to_string(*recorded) +
                          "; played at " + std::to_string(o.frameDt) + ", it flies differently");
        } catch (const std::exception& e) {
            Log::error(std::string("runner: ") + e.what());
            return 2;
        }
    }

    std::string scene = o.scene;
    if (scene.empty() && o.demo) scene = "TestFlight";
    if (scene.empty()) {
        auto order = engine.buildOrder();
        if (order.empty()) {
            Log::error("runner: no scene given and assets/scenes/order.json lists none");
            return 2;
        }
        scene = order.front();
    }
    try {
        engine.loadSceneNow(scene);
    } catch (const SceneError& e) {
        Log::error(e.what());
        return 2;
    }

    if (o.autopilot) {
        AutopilotOptions pilot;
        pilot.recordFile = o.record;
        pilot.quitWhenDone = !o.stay;
        if (!startAutopilot(engine, pilot)) return 2;
    }
    // The demo flies itself where nobody can hold the stick.
    if (o.headless && o.demo && !session.autopilotDemo && !startFlightDemo(engine)) return 2;
    return std::nullopt;
}

// What the --print flags ask for, as the run leaves the game.
void report(Engine& engine, const RunnerOptions& o) {
    if (o.printPrefs)
        for (auto& [key, value] : engine.service<Prefs>().all()) std::cout << printableKey(key) << "=" << value << "\n";
    if (o.printTexts) printTexts(engine);
    if (o.printAds) printAdRequests(engine, std::cout);
    if (o.printTree) printTree(engine);
    for (const std::string& path : o.printActive) {
        GameObject* obj = engine.findPath(path, true);
        std::cout << path << (obj && obj->activeInHierarchy() ? " active" : " inactive") << "\n";
    }
}

int runFrames(Session& session) {
    const RunnerOptions& o = session.o;
    Engine& engine = *session.engine;
    if (o.headless) return runHeadless(engine, o);
    WindowOptions w;
    w.width = o.windowWidth;
    w.height = o.windowHeight;
    w.screenshot = o.screenshot;
    w.frameCap = o.frameCap;
    // A script is played, and a flight recorded, on the virtual clock, as headless: on the
    // real one the physics steps fall between other frames than the replay's, and the
    // flight drifts apart. The player's keys, mouse and pads would go unrecorded.
    if (!o.script.empty() || !o.record.empty()) {
        w.fixedFrameDt = o.frameDt;
        w.deviceInput = false;
    }
    w.stop = [] { return stopSignal != 0; };  // minimised or unfocused too
    long frames = 0;
    auto perFrame = [&] {
        if (stopSignal) return false;
        if (o.frames) return frames++ < *o.frames;
        return !o.seconds || engine.clock().unscaledTime < *o.seconds - 1e-9;
    };
#ifdef __EMSCRIPTEN__
    // The page's loop gives the browser its turn between frames: this call does not come back
    // (the caller's frames stay as they are), and the loop reports when the run ends.
    runInPage(engine, w, perFrame, [&session](int rc) {
        report(*session.engine, session.o);
        std::cout.flush();
        return rc;
    });
#endif
    return runWindowed(engine, w, perFrame);
}

int run(Session& session, ThrowawayFolder& demoData) {
    settleOptions(session, demoData);
    stopOnSignals();
    logToStdout(session);
    if (std::optional<int> failed = setUp(session)) return *failed;
    int rc = runFrames(session);
    report(*session.engine, session.o);
    return stopSignal ? 128 + stopSignal : rc;  // as a shell reports a run a signal ended
}

}  // namespace

}  // namespace sky
