/*
 * Gives tests an engine they step by hand, throwaway folders, and ways to run code or the built
 * game in another process. A TestWorld fills in its configuration, gets the engine from the
 * factory and advances it by fixed frames. Output from a forked child comes back through a pipe,
 * while the game's goes to a file that runSkylane reads once the process has ended.
 */
#include "tests/support/test_world.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/core/scene_loader.h"

extern char** environ;

namespace sky::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // The process id separates test binaries running side by side, the counter separates folders
    // within one process, and the random number avoids a folder left behind under a reused id.
    path_ = std::filesystem::temp_directory_path() /
            ("skylane-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which in a destructor would end
    // the program; a folder that can't be removed is left.
    std::filesystem::remove_all(path_, ec);
}

TestWorld::TestWorld(EngineConfig config, EngineFactory make) {
    if (config.dataDir.empty()) {
        ownedData_ = std::make_unique<TempDir>();
        config.dataDir = ownedData_->path();
    }
    config.headless = true;
    engine_ = make(config);
}

// The engine goes first, while its data folder and the log capture still exist.
TestWorld::~TestWorld() { engine_.reset(); }

void TestWorld::runFrames(int n) {
    for (int i = 0; i < n; ++i) engine_->frame(frameDt);
}

void TestWorld::runFor(double seconds) {
    // Unscaled time lets the loop end even when the game is paused, provided frameDt is above
    // zero. The 1e-9 below absorbs rounding in the summed steps, so 0.1 s takes 6 frames and not
    // 7; 0.02 s rounds up to 2.
    double end = engine_->clock().unscaledTime + seconds;
    while (engine_->clock().unscaledTime < end - 1e-9) engine_->frame(frameDt);
}

void TestWorld::loadJson(const std::string& json, const std::string& label) {
    TempDir dir;
    auto path = dir.path() / label;
    writeFile(path, json);
    // The file is deleted with dir on return, so the scene has to be read within this call.
    engine_->loadSceneNow(path.string());
}

GameObject* TestWorld::find(const std::string& pathOrName) const { return engine_->find(pathOrName); }

GameObject& TestWorld::get(const std::string& path) const {
    GameObject* o = engine_->findPath(path, true);
    if (!o) throw std::runtime_error("no object at " + path);
    return *o;
}

std::string skylanePath() {
    const char* dir = std::getenv("SKYLANE_BINARY_DIR");
    return std::string(dir && *dir ? dir : SKYLANE_TEST_BINARY_DIR) + "/app/skylane";
}

ChildResult inChildProcess(const std::function<void(std::string& out)>& body) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]), close(fds[1]);
        return r;
    }
    if (child == 0) {
        close(fds[0]);
        std::string out;
        // A gtest failure recorded in here stays in the child's copy of memory, so body must
        // report through out.
        body(out);
        // write may take just part of the data, so the loop carries on from what was done; status
        // 11 marks a failed write.
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(11);
            done += size_t(n);
        }
        _exit(0);
    }
    // While the parent holds a write end open, the read loop would not see the end of the data.
    close(fds[1]);
    char buffer[4096];
    // Read before waiting: a child with more output than the pipe holds blocks until someone
    // reads, and waitpid first would then hang both.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, &r.status, 0);
    return r;
}

pid_t startSkylane(std::vector<std::string> args, const std::filesystem::path& output) {
    std::string exe = skylanePath();
    args.insert(args.begin(), exe);
    // These pointers go into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added, so stdout is already the file when stderr is made a copy of
    // it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

ProcessResult runSkylane(std::vector<std::string> args) {
    TempDir dir;
    std::filesystem::path outFile = dir.path() / "out.txt";
    pid_t pid = startSkylane(std::move(args), outFile);
    ProcessResult r;
    if (pid < 0) {
        r.out = "could not start " + skylanePath();
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outFile);
    std::stringstream text;
    text << in.rdbuf();
    r.out = text.str();
    return r;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

namespace {

// The first component of that type anywhere in the scene's objects and their children.
const nlohmann::json* componentOfType(const nlohmann::json& node, const std::string& type) {
    if (node.is_object() && node.value("type", "") == type) return &node;
    if (!node.is_object() && !node.is_array()) return nullptr;
    for (const auto& item : node)
        if (const nlohmann::json* found = componentOfType(item, type)) return found;
    return nullptr;
}

}  // namespace

const GameplayCast& gameplayCast() {
    // Parsed on the first call and kept; if the parse throws, the next call tries again.
    static const GameplayCast cast = [] {
        std::string path = std::string(SKYLANE_ASSET_DIR) + "/scenes/GamePlay.json";
        std::ifstream in(path);
        nlohmann::json scene = nlohmann::json::parse(in, nullptr, false);
        if (scene.is_discarded()) throw std::runtime_error(path + ": not JSON");
        GameplayCast c;
        if (const nlohmann::json* levels = componentOfType(scene, "LevelLoadManager"))
            c.levels = int(levels->value("Level", nlohmann::json::array()).size());
        if (const nlohmann::json* planes = componentOfType(scene, "DataImplementer"))
            for (const char* field : {"MainCar", "PlayerCar1", "PlayerCar2", "PlayerCar3"}) {
                std::string target = planes->value(field, "");
                // Keeps the last part of a path, so "/A/B" gives "B"; with no slash, npos + 1
                // wraps to 0 and the whole name stays.
                if (!target.empty()) c.planes.push_back(target.substr(target.rfind('/') + 1));
            }
        return c;
    }();
    return cast;
}

}  // namespace sky::test
