// The test-flight scene through the skylane executable, driven by a --script timeline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/test_world.h"

extern char** environ;

namespace sky::test {
namespace {

// Runs skylane with `args`; stdout and stderr together, and the exit status.
std::pair<int, std::string> runSkylane(std::vector<std::string> args) {
    TempDir dir;
    std::string outFile = (dir.path() / "out.txt").string();
    std::string exe = std::string(SKYLANE_BINARY_DIR) + "/app/skylane";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, "could not start " + exe};
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(outFile);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST(TestFlightRunner, ScriptedTakeOffEndsAboveThirty) {
    std::string exe = std::string(SKYLANE_BINARY_DIR) + "/app/skylane";
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << "skylane is not built in " << SKYLANE_BINARY_DIR;
    TempDir data;
    auto [status, out] = runSkylane({"--headless", "--data-dir", data.path().string(), "--scene", "TestFlight",
                                     "--script", std::string(SKYLANE_SOURCE_DIR) + "/tests/flight/fixtures/takeoff_script.json",
                                     "--seconds", "14", "--print-texts"});
    ASSERT_EQ(status, 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("/MainCar/HUD/AltitudeText: Alt (-?[0-9]+)m\n"))) << out;
    EXPECT_GT(std::stoi(m[1]), 30) << out;
}

}  // namespace
}  // namespace sky::test
