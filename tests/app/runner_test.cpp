// The skylane executable as the runner contract gives it: flags, outputs, exit codes.
#include <gtest/gtest.h>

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

    test::TempDir dir;
    auto script = dir.path() / "huge.json";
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

}  // namespace
}  // namespace sky
