// A recorded input script played in the window build flies the same flight as headless: the
// window steps the game on the script's frame length, whatever its real frame rate. (That the
// script lands is checked headless by the flight tests; 20 s of flight already tell a drift.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
        // under the leak checker: the window's system libraries (D-Bus, the GL driver, unloaded
        // before exit) keep a few allocations for good; the headless run above checks the game's
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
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

}  // namespace
}  // namespace sky
