// A plain quick click in the real window: the button goes down and up in one burst of X events,
// as a fast mouse click does, so both reach the game between two of its frames. It must still
// click (the main menu's sound toggle here: its saved key turns to 1).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/render/display.h"
#include "tests/support/test_world.h"
// after the engine's headers: Xlib defines None and Bool
#include "tests/platform/render/x_driver.h"

namespace sky {
namespace {

using test::X;

TEST(WindowClick, AQuickClickInOneEventBurstTogglesTheSound) {
    auto& display = test::VirtualDisplay::shared();
    if (!display.ready()) GTEST_SKIP() << display.whyNot();
    if (!X().ready()) GTEST_SKIP() << "no libX11.so.6 or libXtst.so.6 to drive the pointer";
    test::TempDir data, outDir;
    const auto outFile = outDir.path() / "out.txt", stepsFile = outDir.path() / "steps.txt";
    int rc = display.runChild([&] {
        std::ofstream steps(stepsFile);
        pid_t game = test::startSkylane({"--data-dir", data.path().string(), "--ads", "nofill", "--scene",
                                         "MainMenu", "--window", "1280x720", "--seconds", "40", "--print-prefs"},
                                        outFile);
        if (game < 0) return 90;

        X x;
        Display* d = x.open(nullptr);
        if (!d) return 91;
        // the sound toggle spans x 1040..1240 and y 616..680 of the 1280x720 window (y down);
        // its blue shows once the menu is drawn
        const int probeX = 1046, probeY = 622, clickX = 1140, clickY = 648;
        Window w = 0;
        bool drawn = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!drawn && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!w) w = x.find(d, "skylane");
            if (!w) continue;
            long p = x.pixel(d, w, probeX, probeY);
            int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
            drawn = p >= 0 && b > 170 && r < 70 && g > 100 && g < 180;
            steps << "probe " << std::hex << p << std::dec << "\n";
        }
        if (!drawn) {
            steps << "the menu never showed\n";
            kill(game, SIGTERM);
            waitpid(game, nullptr, 0);
            return 92;
        }
        // the toggle as drawn once it stands still: a few frames more, the menu has started
        const int toggleX = 1040, toggleY = 616, toggleW = 200, toggleH = 64;
        auto toggle = [&] { return x.pixels(d, w, toggleX, toggleY, toggleW, toggleH); };
        std::vector<unsigned long> before = toggle();
        for (auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < settled;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::vector<unsigned long> now = toggle();
            if (!now.empty() && now == before) break;
            before = std::move(now);
        }
        int rootX = 0, rootY = 0;
        Window child = 0;
        x.translate(d, w, DefaultRootWindow(d), clickX, clickY, &rootX, &rootY, &child);
        x.motion(d, -1, rootX, rootY, 0);
        x.sync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // down and up together: one flush, no delay between them
        x.button(d, 1, True, 0);
        x.button(d, 1, False, 0);
        x.flush(d);
        steps << "clicked at " << rootX << "," << rootY << "\n";
        // until the toggle is drawn otherwise (its label turns), at most ten seconds; then quit
        // as the window manager would (SDL turns the signal into a quit event, so the run ends
        // normally and prints its saved keys)
        bool changed = false;
        for (auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !changed && std::chrono::steady_clock::now() < limit;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<unsigned long> now = toggle();
            changed = !now.empty() && now != before;
        }
        steps << (changed ? "the toggle changed\n" : "the toggle never changed\n");
        x.close(d);
        kill(game, SIGTERM);
        int status = 0;
        waitpid(game, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 93;
    }, 60);
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string out = read(outFile);
    ASSERT_EQ(rc, 128 + SIGTERM) << read(stepsFile) << out;  // ended by the signal, as a shell reports it
    EXPECT_NE(out.find("render: GLES 3.0 over"), std::string::npos) << "not a window run:\n" << out;
    EXPECT_NE(out.find("\nMute=1\n"), std::string::npos) << "the click did not toggle the sound:\n"
                                                        << read(stepsFile) << out;
}

}  // namespace
}  // namespace sky
