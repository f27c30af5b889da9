// The skylane executable as the runner contract gives it: flags, outputs, exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/runner.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

using Result = test::ProcessResult;

std::string fixture(const std::string& name) { return std::string(SKYLANE_SOURCE_DIR) + "/tests/app/fixtures/" + name; }

Result run(std::vector<std::string> args) { return test::runSkylane(std::move(args)); }

class RunnerTest : public ::testing::Test {
protected:
    test::TempDir data;
    std::vector<std::string> base() { return {"--headless", "--data-dir", data.path().string()}; }
};

TEST_F(RunnerTest, PrintsTextsActiveStateAndPrefsAtExit) {
    auto args = base();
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
    EXPECT_NE(r.out.find("Alpha=-3\nZeta=5\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, ScriptDrivesButtonsAndDropdowns) {
    test::TempDir dir;
    auto script = dir.path() / "script.json";
    test::writeFile(script, R"([{"at":0.2,"dropdown":"/Canvas/Pick","value":1}])");
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "30", "--print-texts", "--script", script.string()})
        args.push_back(a);
    Result r = run(args);
    EXPECT_NE(r.out.find("/Canvas/Pick/Caption: b\n"), std::string::npos) << r.out;

    test::writeFile(script, R"([{"at":0.1,"press":"/Canvas/Third"},{"at":0.2,"press":"/Canvas/Nothing"}])");
    r = run(args);
    EXPECT_NE(r.out.find("/Canvas/Pick/Caption: c\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[warning] runner: no active button at /Canvas/Nothing"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, PrefsPersistBetweenRuns) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "1", "--pref", "MoneyPrize=1500"}) args.push_back(a);
    ASSERT_EQ(run(args).status, 0);
    args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--frames", "1", "--print-prefs"}) args.push_back(a);
    EXPECT_NE(run(args).out.find("MoneyPrize=1500\n"), std::string::npos);
}

TEST_F(RunnerTest, BadSceneAndBadFlagsExitWithStatusTwo) {
    auto args = base();
    args.push_back("--scene");
    args.push_back(fixture("broken.json"));
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("[error] "), std::string::npos);
    EXPECT_NE(r.out.find("broken.json: /Canvas/Label: Text.txt: unknown field"), std::string::npos) << r.out;

    for (std::vector<std::string> bad : {std::vector<std::string>{"--fly"}, {"--frames", "x"}, {"--seconds", "1", "--frames", "2"},
                                         {"--pref", "NoValue"}, {"--ads", "many"},
                                         {"--window", "99999x10"}, {"--frame-cap", "-1"}}) {
        r = run(bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_NE(r.out.find("usage: skylane"), std::string::npos) << bad[0];
    }
}

TEST_F(RunnerTest, PrintAdsListsEveryRequestWithItsChildDirectedTag) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("ads.json"), "--seconds", "2", "--pref",
                                                        "AgedSaved=1", "--pref", "SavedAge=30", "--print-ads", "--ads", "nofill"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nbanner "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 320x50 child-directed=false\n"), std::string::npos) << r.out;
}

TEST_F(RunnerTest, LogTimePrefixesClockAndScene) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("ads.json"), "--seconds", "2", "--log-time", "--pref", "AgedSaved=1"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    std::regex line(R"(^[0-9]+\.[0-9]{3} AdsFixture \[(info|warning|error)\] .+$)");
    std::istringstream in(r.out);
    int lines = 0;
    for (std::string l; std::getline(in, l); ++lines) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_GT(lines, 0);
}

TEST_F(RunnerTest, AnUnreadableScriptStopsTheRun) {
    auto args = base();
    for (const std::string& a : std::vector<std::string>{"--scene", fixture("runner.json"), "--script", "/nonexistent.json"})
        args.push_back(a);
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("[error] runner: cannot open /nonexistent.json"), std::string::npos) << r.out;
}


// A height map the scene names that is a FIFO, missing, or outside the assets stops the run at
// load with status 2 and the line naming it; the FIFO is never waited on.
TEST_F(RunnerTest, AHeightMapThatCannotBeReadStopsTheRunNamingIt) {
    test::TempDir assets;
    for (const char* sub : {"scenes", "prefabs", "shaders", "input", "houseads"})
        std::filesystem::create_directory_symlink(defaultAssetsDir() / sub, assets.path() / sub);
    ASSERT_EQ(mkfifo((assets.path() / "fifo.heights").c_str(), 0600), 0);
    const char* was = std::getenv("SKYLANE_ASSETS");
    std::string saved = was ? was : "";
    setenv("SKYLANE_ASSETS", assets.path().c_str(), 1);
    for (std::string name : {"fifo.heights", "missing.heights", "../../../../etc/passwd", "/etc/passwd"}) {
        test::writeFile(data.path() / "T.json", R"({ "scene": "T", "objects": [ { "name": "Island", "components": [
            { "type": "Terrain", "heightmap": ")" + name + R"(" }, { "type": "TerrainCollider" } ] } ] })");
        auto args = base();
        for (const std::string& a : std::vector<std::string>{"--scene", (data.path() / "T.json").string(), "--seconds", "1"})
            args.push_back(a);
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.out.find("[error] "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("T.json: /Island: Terrain.heightmap: height map assets/" + name + ": "), std::string::npos) << r.out;
    }
    if (was) setenv("SKYLANE_ASSETS", saved.c_str(), 1);
    else unsetenv("SKYLANE_ASSETS");
}

}  // namespace
}  // namespace sky
