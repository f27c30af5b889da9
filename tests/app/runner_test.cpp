// The skylane executable as the runner contract gives it: flags, outputs, exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <regex>
#include <sstream>

#include "app/runner.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

using Result = test::ProcessResult;

// Built on the source folder, so the tests find their fixtures from any working directory.
std::string fixture(const std::string& name) { return std::string(SKYLANE_SOURCE_DIR) + "/tests/app/fixtures/" + name; }

Result run(std::vector<std::string> args) { return test::runSkylane(std::move(args)); }

// Each test gets a fresh data folder, so saved prefs do not pass from one test to another. Runs
// inside one test share it, which the persistence test relies on.
class RunnerTest : public ::testing::Test {
protected:
    test::TempDir data;
    std::vector<std::string> base() { return {"--headless", "--data-dir", data.path().string()}; }
};

TEST_F(RunnerTest, PrintsTextsActiveStateAndPrefsAtExit) {
    auto args = base();
    // --print-active is given once for each path, and the two answers are checked separately
    // below.
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--seconds", "1", "--print-texts", "--print-active",
                          "/Canvas/Hidden", "--print-active", "/Canvas/Title", "--pref", "Zeta=5", "--pref",
                          "Alpha=-3", "--print-prefs"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("/Canvas/Title: Hello\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
    EXPECT_NE(r.out.find("/Canvas/Hidden inactive\n"), std::string::npos);
    EXPECT_NE(r.out.find("/Canvas/Title active\n"), std::string::npos);
    // The prefs were given as Zeta, then Alpha, but are expected in name order, with the negative
    // value intact.
    EXPECT_NE(r.out.find("Alpha=-3\nZeta=5\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, ScriptDrivesButtonsAndDropdowns) {
    test::TempDir dir;
    auto script = dir.path() / "script.json";
    // The value is an option number counted from zero, so 1 picks the second option, whose caption
    // is b. The 30 frames have to reach past 0.2 s for the action to happen.
    test::writeFile(script, R"([{"at":0.2,"dropdown":"/Canvas/Pick","value":1}])");
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "30", "--print-texts", "--script", script.string()})
        args.push_back(a);
    Result r = run(args);
    EXPECT_NE(r.out.find("/Canvas/Pick/Caption: b\n"), std::string::npos) << r.out;

    // Rewrites the same path, so args can be used again unchanged. The second press names a path
    // without a button: that must only give a warning, and the caption set by the first press is
    // still printed.
    test::writeFile(script, R"([{"at":0.1,"press":"/Canvas/Third"},{"at":0.2,"press":"/Canvas/Nothing"}])");
    r = run(args);
    EXPECT_NE(r.out.find("/Canvas/Pick/Caption: c\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[warning] runner: no active button at /Canvas/Nothing"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, PrefsPersistBetweenRuns) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "1", "--pref", "MoneyPrize=1500"}) args.push_back(a);
    ASSERT_EQ(run(args).status, 0);
    // The second run is given no --pref, so the value it prints can only have come from the data
    // folder.
    args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "1", "--print-prefs"}) args.push_back(a);
    EXPECT_NE(run(args).out.find("MoneyPrize=1500\n"), std::string::npos);
}

// Both kinds of bad input end with status 2 but report differently: a scene error names the file,
// object and field, while a bad flag brings the usage line.
TEST_F(RunnerTest, BadSceneAndBadFlagsExitWithStatusTwo) {
    auto args = base();
    args.push_back("--scene");
    args.push_back(fixture("broken.json"));
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("[error] "), std::string::npos);
    EXPECT_NE(r.out.find("broken.json: /Canvas/Label: Text.txt: unknown field"), std::string::npos) << r.out;

    // Covers an unknown flag, a value that is no number, two run lengths at once, a pref without
    // "=", an unknown advert mode, an oversized window, a negative cap and --stay on its own.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--fly"}, {"--frames", "x"}, {"--seconds", "1", "--frames", "2"},
                                         {"--pref", "NoValue"}, {"--ads", "many"},
                                         {"--window", "99999x10"}, {"--frame-cap", "-1"}, {"--stay"}}) {
        r = run(bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_NE(r.out.find("usage: skylane"), std::string::npos) << bad[0];
    }
}

// One number out of range is enough: -1e20 lies below -1000000, while 95 and -4300 are within the
// limits. Status 2 shows that the load was refused and the thirty seconds were not simply flown.
TEST_F(RunnerTest, AnObjectNoWorldCanHoldStopsTheLoad) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("far_ring.json"), "--seconds", "30"}) args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("far_ring.json: /Rings/Ring2: position: [-1e+20,95.0,-4300.0] is out of range (each number "
                         "-1000000 to 1000000)"),
              std::string::npos)
        << r.out;
}

TEST_F(RunnerTest, PrintAdsListsEveryRequestWithItsChildDirectedTag) {
    auto args = base();
    // With nofill no advert arrives, yet the banner must be listed, because the list holds
    // requests and not adverts shown. A saved age of 30 has to give the tag false.
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("ads.json"), "--seconds", "2", "--pref",
                                                        "AgedSaved=1", "--pref", "SavedAge=30", "--print-ads", "--ads", "nofill"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    // The leading line break makes sure that the word opens a line and is not found inside a log
    // message.
    EXPECT_NE(r.out.find("\nbanner "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 320x50 child-directed=false\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, LogTimePrefixesClockAndScene) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("ads.json"), "--seconds", "2", "--log-time", "--pref", "AgedSaved=1"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    // Matches a line such as "0.033 AdsFixture [info] text": seconds with three decimals, the
    // scene, the level and a message that is not empty.
    std::regex line(R"(^[0-9]+\.[0-9]{3} AdsFixture \[(info|warning|error)\] .+$)");
    std::istringstream in(r.out);
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Without this, a run that printed nothing would pass, since the loop would have no line to
    // check.
    EXPECT_GT(lines, 0);
}

TEST_F(RunnerTest, AnUnreadableScriptStopsTheRun) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--script", "/nonexistent.json"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("[error] runner: cannot open /nonexistent.json"), std::string::npos) << r.out;

    test::TempDir dir;
    auto script = dir.path() / "huge.json";
    // 1e38 is a valid JSON number but far beyond an int, so the file parses and the range check
    // has to refuse it. The message counts actions from zero.
    test::writeFile(script, R"([{"at":0.2,"dropdown":"/Canvas/Pick","value":1e38}])");
    args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--script", script.string()})
        args.push_back(a);
    r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("[error] runner: " + script.string() +
                         ": action 0: \"value\" is an option number, 0 to 2147483647: 1e+38"),
              std::string::npos)
        << r.out;
}

TEST_F(RunnerTest, HelpPrintsTheUsageAndSucceeds) {
    // Help wins over other mistakes on the command line: an unknown flag before it, or a flag
    // after it that lacks its value.
    for (std::vector<std::string> flags : {std::vector<std::string>{"--help"}, {"-h"}, {"--no-such-flag", "--help"}, {"-h", "--frames"}}) {
        const std::string flag = flags.front() + " " + flags.back();
        Result r = run(flags);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_TRUE(r.out.starts_with("usage: skylane [--help] [--headless]")) << r.out;
        // The first line break must be the last character, which means one line. Empty output
        // would also satisfy this, as npos equals a size of 0 minus 1; the starts_with check above
        // rules that out.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "the usage line and nothing else: " << r.out;
    }
}

// The demo's throwaway data folder is made under TMPDIR: point that at an empty folder and
// look at what is left in it once the run is over, however it ended.
class DemoFolder : public ::testing::Test {
protected:
    test::TempDir tmp;
    // Gives bare file names in no fixed order, which is enough for its callers: they only ask
    // whether the folder is empty.
    std::vector<std::string> leftOver() {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
        return names;
    }
    // Runs skylane with TMPDIR set; with `stopAfter`, sends SIGTERM once the demo's folder is
    // there, or after that many seconds.
    int runWithTmp(std::vector<std::string> args, double stopAfter = -1) {
        // The new TMPDIR goes in and the inherited one is left out below, since with two entries
        // of one name it would be unclear which counts.
        std::vector<std::string> env = {"TMPDIR=" + tmp.path().string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
        // These arrays point into the strings of env and args. Neither vector may grow once its
        // pointers are taken, which is why the executable's name is inserted into args first.
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = test::skylanePath();
        args.insert(args.begin(), exe);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both output streams are thrown away, as these tests look only at the exit status and the
        // folder.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns an error number when it fails; there is then no child to signal or
        // wait for.
        if (spawned != 0) return -1;
        if (stopAfter >= 0) {
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(stopAfter);
            // Waits for the folder so that the signal comes when there is something to clean up.
            // If none appears, the signal is still sent after the time limit, so the test does not
            // hang.
            while (leftOver().empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well into the flight
            kill(pid, SIGTERM);
        }
        int status = 0;
        // Waits for the child to end before the caller looks at the folder. Until this call the
        // child's pid stays reserved, so the signal above cannot reach another process even if the
        // child has already exited.
        waitpid(pid, &status, 0);
        // A child killed outright by a signal gives -1. The expected 128 + SIGTERM, 143 on Linux,
        // therefore needs the program to catch the signal and exit by itself.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(DemoFolder, NoDemoLeavesItsDataFolderBehind) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        // Below zero means no signal: the run ends on its own.
        double stopAfter = -1;
    };
    const Case cases[] = {
        {"a flight cut short", {"--headless", "--demo", "--seconds", "2"}, 0},
        {"a missing script", {"--headless", "--demo", "--script", "/nonexistent.json"}, 2},
        {"an unreadable script", {"--headless", "--demo", "--script", fixture("broken.json")}, 2},
        // short frames make the flight last long enough to be stopped
        {"stopped by SIGTERM", {"--headless", "--demo", "--frame-dt", "0.0001"}, 128 + SIGTERM, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runWithTmp(c.args, c.stopAfter), c.status);
        // The cases share one TMPDIR, so a folder left by one would also show up in those after
        // it.
        EXPECT_EQ(leftOver(), std::vector<std::string>{});
    }
}


// A height map the scene names that is a FIFO, missing, or outside the assets stops the run at
// load with status 2 and the line naming it; the FIFO is never waited on.
TEST_F(RunnerTest, AHeightMapThatCannotBeReadStopsTheRunNamingIt) {
    test::TempDir assets;
    // Links the listed asset folders into a temporary one, so the scene loads as usual while the
    // FIFO stays out of the real assets.
    for (const char* sub : {"scenes", "prefabs", "shaders", "input", "houseads"})
        std::filesystem::create_directory_symlink(defaultAssetsDir() / sub, assets.path() / sub);
    // Opening a FIFO for reading normally blocks until a writer opens it. None does here, so a
    // loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo((assets.path() / "fifo.heights").c_str(), 0600), 0);
    const char* was = std::getenv("SKYLANE_ASSETS");
    // Copied because setenv may invalidate the pointer from getenv; afterwards "was" is only
    // tested for null.
    std::string saved = was ? was : "";
    setenv("SKYLANE_ASSETS", assets.path().c_str(), 1);
    // A FIFO, a missing file, a relative path that climbs out of the assets and an absolute path.
    for (std::string name : {"fifo.heights", "missing.heights", "../../../../etc/passwd", "/etc/passwd"}) {
        test::writeFile(data.path() / "T.json", R"({ "scene": "T", "objects": [ { "name": "Island", "components": [
            { "type": "Terrain", "heightmap": ")" + name + R"(" }, { "type": "TerrainCollider" } ] } ] })");
        auto args = base();
        for (const std::string& a : std::vector<std::string>{"--scene", (data.path() / "T.json").string(), "--seconds", "1"})
            args.push_back(a);
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.out.find("[error] "), std::string::npos) << r.out;
        // The name is reported as written in the scene, after "assets/", so the absolute path
        // appears with two slashes in a row.
        EXPECT_NE(r.out.find("T.json: /Island: Terrain.heightmap: height map assets/" + name + ": "), std::string::npos) << r.out;
    }
    // The variable belongs to the whole test process, so later tests would inherit it. If it was
    // not set before, it is removed again and not left empty.
    if (was) setenv("SKYLANE_ASSETS", saved.c_str(), 1);
    else unsetenv("SKYLANE_ASSETS");
}

}  // namespace
}  // namespace sky
