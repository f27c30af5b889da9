// A headless engine for tests: the component types of the modules under test registered, a
// temporary data folder, a virtual clock of 1/60 s frames and a capture of the log.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace sky::test {

// A fresh empty folder, removed when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The engine a TestWorld starts from. Each test binary links one definition: a module test's
// registers the modules its folder declares in tests/CMakeLists.txt; a scenario test's
// (tests/support/game/) is the whole game as the runner sets it up.
std::unique_ptr<Engine> makeTestEngine(const EngineConfig& config);
using EngineFactory = std::unique_ptr<Engine> (*)(const EngineConfig& config);

class TestWorld {
public:
    explicit TestWorld(EngineConfig config = {}, EngineFactory make = makeTestEngine);
    ~TestWorld();

    Engine& engine() { return *engine_; }
    Clock& clock() { return engine_->clock(); }
    const std::filesystem::path& dataDir() const { return engine_->config().dataDir; }

    void runFrames(int n);
    void runFor(double seconds);  // unscaled time, whole frames
    void frame() { runFrames(1); }

    void load(const std::string& sceneOrPath) { engine_->loadSceneNow(sceneOrPath); }
    void loadJson(const std::string& json, const std::string& label = "test.json");

    GameObject* find(const std::string& pathOrName) const;       // active objects only
    GameObject& get(const std::string& path) const;              // through inactive ones; fails the test when absent
    void press(const std::string& buttonPath);                   // clicks the Button at the path (with the UI module)

    template <class T>
    T& component(const std::string& path) const {
        T* c = get(path).getComponent<T>();
        if (!c) throw std::runtime_error("no such component on " + path);
        return *c;
    }

    double frameDt = 1.0 / 60.0;
    LogCapture log;

private:
    std::unique_ptr<TempDir> ownedData_;
    std::unique_ptr<Engine> engine_;
};

// Runs the built skylane executable with `args`: its exit status (-1 when it did not end
// normally or could not start) and stdout and stderr together.
struct ProcessResult {
    int status = -1;
    std::string out;
};
ProcessResult runSkylane(std::vector<std::string> args);
// Runs `body` in a forked child, for limits that hold for a whole process (a disk size, file
// modes): what it puts in `out` comes back with the child's wait status. The child ends with
// _exit, so the test process's own exit work never runs twice.
struct ChildResult {
    int status = -1;  // as waitpid gives it; -1 when there was no child
    std::string out;
};
ChildResult inChildProcess(const std::function<void(std::string& out)>& body);

// Starts the game with `args` (no program name), its output and errors to `output`, and leaves
// it running; its pid, or -1 when it could not start.
pid_t startSkylane(std::vector<std::string> args, const std::filesystem::path& output);

// The gameplay scene's cast as its file declares it: how many level roots its LevelLoadManager
// lists, and the planes its DataImplementer shows, by name in "CarNo" order.
struct GameplayCast {
    int levels = 0;
    std::vector<std::string> planes;
};
const GameplayCast& gameplayCast();
std::string skylanePath();

// Writes `text` to a file, making folders.
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace sky::test
