// A recorded input script played in the window build flies the same flight as headless: the
// window steps the game on the script's frame length, whatever its real frame rate. (That the
// script lands is checked headless by the flight tests; 20 s of flight already tell a drift.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/platform/render/display.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// The texts and saved keys printed at exit, without the log lines (the window adds its own).
std::string printedState(const std::string& out) {
    std::istringstream lines(out);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '[') kept += line + "\n";
    return kept;
}

// Under the sanitizers every drawn frame costs several times more: a shorter stretch, still the
// take-off roll, where a drift shows in the speed read-out.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kFrames = "360";
#else
constexpr const char* kFrames = "1200";
#endif

TEST(WindowScript, RecordedFlightPlaysInTheWindowAsHeadless) {
    auto& display = test::VirtualDisplay::shared();
    if (!display.ready()) GTEST_SKIP() << display.whyNot();
    const std::string script = std::string(SKYLANE_SOURCE_DIR) + "/tests/data/level1_maincar.json";
    auto args = [&](const test::TempDir& data) {
        return std::vector<std::string>{"--data-dir", data.path().string(), "--ads", "nofill", "--pref", "LevelNo=1",
                                        "--pref", "CarNo=1", "--scene", "GamePlay", "--script", script,
                                        "--frames", kFrames, "--print-texts", "--print-prefs"};
    };
    test::TempDir headlessData, windowData, outDir;
    auto headlessArgs = args(headlessData);
    headlessArgs.insert(headlessArgs.begin(), "--headless");
    test::ProcessResult headless = test::runSkylane(headlessArgs);
    ASSERT_EQ(headless.status, 0) << headless.out;
    ASSERT_NE(headless.out.find("RPM:"), std::string::npos) << headless.out;

    // the same number of frames (20 s at 1/60, 6 s under the sanitizers), uncapped and small so they take a few real
    // seconds; on the real clock they would be a different number of game seconds
    auto windowArgs = args(windowData);
    for (const char* a : {"--window", "320x180", "--frame-cap", "0"}) windowArgs.push_back(a);
    const auto outFile = outDir.path() / "window.txt";
    int rc = display.runChild([&] {
        test::ProcessResult r = test::runSkylane(windowArgs);
        std::ofstream(outFile) << r.out;
        return r.status;
    });
    std::ifstream in(outFile);
    std::stringstream window;
    window << in.rdbuf();
    ASSERT_EQ(rc, 0) << window.str();
    EXPECT_NE(window.str().find("render: GLES 3.0 over"), std::string::npos) << "not a window run:\n" << window.str();
    EXPECT_EQ(printedState(window.str()), printedState(headless.out));
}

// What a flight ends on: the ring count, the money banked and the level marked completed.
std::string outcome(const std::string& out, int level) {
    std::string kept;
    std::istringstream lines(out);
    const std::string saved = "SavedLevel" + std::to_string(level) + "=";
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("/Canvas/HUD/Rings: ") || line.starts_with("MoneyPrize=") || line.starts_with(saved))
            kept += line + "\n";
    return kept;
}

// The autopilot flies a level in the window and records it; the recording, played with
// --script headless and in the window, ends on the same win with the same rings. (Recorded on
// the real clock, a flight's physics steps fell between other frames than the replay's: level 7
// flown to 7 rings replayed to 4.)
TEST(WindowScript, AFlightRecordedInTheWindowReplaysHeadlessAndInTheWindow) {
    auto& display = test::VirtualDisplay::shared();
    if (!display.ready()) GTEST_SKIP() << display.whyNot();
    struct Case {
        int level, car;
        int seconds;          // the flight and some
        const char* frameDt;  // the longer level on longer frames, in half the frames
    };
#if defined(__SANITIZE_ADDRESS__)
    const Case cases[] = {{1, 1, 100, "0.0166667"}};
#else
    const Case cases[] = {{1, 1, 100, "0.0166667"}, {1, 4, 100, "0.0166667"}, {3, 3, 215, "0.0333333"}};
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", plane " + std::to_string(c.car));
        test::TempDir dir;
        const std::string script = (dir.path() / "flight.json").string();
        auto args = [&](const std::string& data, std::vector<std::string> more) {
            std::vector<std::string> a = {"--data-dir", (dir.path() / data).string(), "--ads", "nofill",
                                          "--pref", "LevelNo=" + std::to_string(c.level), "--pref",
                                          "CarNo=" + std::to_string(c.car), "--scene", "GamePlay", "--frame-dt",
                                          c.frameDt, "--print-texts", "--print-prefs"};
            a.insert(a.end(), more.begin(), more.end());
            return a;
        };
        auto inWindow = [&](std::vector<std::string> a, const std::string& name) {
            for (const char* w : {"--window", "160x90", "--frame-cap", "0"}) a.push_back(w);
            const auto outFile = dir.path() / (name + ".txt");
            int rc = display.runChild([&] {
                test::ProcessResult r = test::runSkylane(a);
                std::ofstream(outFile) << r.out;
                return r.status;
            }, 200);
            std::ifstream in(outFile);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(rc, 0) << text.str();
            EXPECT_NE(text.str().find("render: GLES 3.0 over"), std::string::npos) << "not a window run:\n" << text.str();
            return text.str();
        };
        std::string live = inWindow(args("live", {"--autopilot", "--record", script}), "live");
        std::smatch summary;
        ASSERT_TRUE(std::regex_search(live, summary, std::regex("autopilot: summary: [^\n]*"))) << live;
        EXPECT_NE(summary.str().find("level complete"), std::string::npos) << summary.str();
        EXPECT_NE(summary.str().find("rings 7/7"), std::string::npos) << summary.str();
        const std::string won = outcome(live, c.level);
        EXPECT_NE(won.find("SavedLevel" + std::to_string(c.level) + "=1\n"), std::string::npos) << won;
        EXPECT_NE(won.find("Rings: Point 7 / 7\n"), std::string::npos) << won;

        std::vector<std::string> replay = {"--script", script, "--seconds", std::to_string(c.seconds)};
        auto headlessArgs = args("headless", replay);
        headlessArgs.insert(headlessArgs.begin(), "--headless");
        test::ProcessResult headless = test::runSkylane(headlessArgs);
        ASSERT_EQ(headless.status, 0) << headless.out;
        EXPECT_EQ(outcome(headless.out, c.level), won) << "headless replay";
        EXPECT_EQ(outcome(inWindow(args("window", replay), "window"), c.level), won) << "window replay";
    }
}

}  // namespace
}  // namespace sky
