// The replay as a player meets it in the real window: fly level 1 with the keyboard into the
// ground, click REPLAY on the LEVEL FAILED panel, change the view with V, leave with Escape, and
// end up on the same panel with no saved key written for the level or its prize. Only real X
// events drive it (no input script: a script turns the devices off).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/render/display.h"
#include "tests/support/test_world.h"
// after the engine's headers: Xlib defines None and Bool
#include "tests/platform/render/x_driver.h"

#include <X11/keysym.h>

namespace sky {
namespace {

using test::X;

using Clock = std::chrono::steady_clock;

bool near(unsigned long p, int r, int g, int b, int tolerance) {
    int pr = int((p >> 16) & 0xff), pg = int((p >> 8) & 0xff), pb = int(p & 0xff);
    return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

// What the 1280x720 window shows of the replay's two screens, read from its pixels (y down).
struct Screen {
    X& x;
    Display* d;
    Window w;

    // The LEVEL FAILED panel (620x440, centred, rgb(77,15,15)): how many of eight points on its
    // margins left and right of the buttons show its red; all when it is up, none when gone.
    int failedPanel() {
        int n = 0;
        for (int px : {345, 930})
            for (int py : {270, 390, 480, 560}) {
                std::vector<unsigned long> p = x.pixels(d, w, px, py, 1, 1);
                n += !p.empty() && near(p[0], 77, 15, 15, 14);
            }
        return n;
    }
    // A blue button of the window (rgb(38,115,217) at 0.95 over what is behind), by the four
    // corners of the rect at x, y (its top left), width by height: inside them, clear of the label.
    bool blueButton(int left, int top, int width, int height) {
        for (int px : {left + 6, left + width - 6})
            for (int py : {top + 6, top + height - 6}) {
                std::vector<unsigned long> p = x.pixels(d, w, px, py, 1, 1);
                if (p.empty() || !near(p[0], 38, 115, 217, 24)) return false;
            }
        return true;
    }
    // GEAR UP (170x70, its right edge 40 px in, its foot 200 px up): shows once off the ground.
    bool gearUp() { return blueButton(1070, 450, 170, 70); }
    // The panel's REPLAY (300x70, 170 px below the centre): shows once there is a flight to replay.
    bool replayButton() { return blueButton(490, 495, 300, 70); }
    // The strip's yellow "REPLAY" title, near x 28..248 and y 16..72: how many of its pixels.
    int yellowTitle() {
        int n = 0;
        for (unsigned long p : x.pixels(d, w, 20, 10, 240, 70)) n += near(p, 255, 230, 102, 40);
        return n;
    }
    // The strip's view button label (its white glyphs, x 730..900, y 14..74) as a mask.
    std::vector<bool> viewLabel() {
        std::vector<bool> mask;
        for (unsigned long p : x.pixels(d, w, 730, 14, 170, 60)) mask.push_back(near(p, 255, 255, 255, 40));
        return mask;
    }
};

// Polls `done` every 100 ms until it holds or `seconds` pass.
bool waitFor(double seconds, const std::function<bool()>& done) {
    auto deadline = Clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WindowReplay, CrashReplayViewAndSkipBackToThePanelWithTheRealKeysAndPointer) {
    auto& display = test::VirtualDisplay::shared();
    if (!display.ready()) GTEST_SKIP() << display.whyNot();
    if (!X().ready()) GTEST_SKIP() << "no libX11.so.6 or libXtst.so.6 to drive the keyboard and pointer";
    test::TempDir data, outDir;
    const auto outFile = outDir.path() / "out.txt", stepsFile = outDir.path() / "steps.txt";
    int rc = display.runChild([&] {
        std::ofstream steps(stepsFile);
        auto t0 = Clock::now();
        auto say = [&](const std::string& what) {
            steps << std::chrono::duration<double>(Clock::now() - t0).count() << " s: " << what << std::endl;
        };
        pid_t game = test::startSkylane({"--data-dir", data.path().string(), "--ads", "nofill", "--scene",
                                         "GamePlay", "--pref", "LevelNo=1", "--pref", "CarNo=1", "--window",
                                         "1280x720", "--seconds", "150", "--print-prefs"}, outFile);
        if (game < 0) return 90;

        X x;
        Display* d = x.open(nullptr);
        if (!d) return 91;
        auto fail = [&](const std::string& why, int code) {
            say(why);
            for (KeySym k : {XK_r, XK_Down, XK_Up}) x.press(d, k, false);
            x.close(d);
            kill(game, SIGTERM);
            waitpid(game, nullptr, 0);
            return code;
        };
        Window w = 0;
        if (!waitFor(15, [&] {
                if (!w) w = x.find(d, "skylane");
                return w && !x.pixels(d, w, 640, 360, 1, 1).empty();
            }))
            return fail("the window never showed", 92);
        Screen screen{x, d, w};
        // the level's opening has the plane on the runway; a moment for the scene to start
        std::this_thread::sleep_for(std::chrono::seconds(2));
        say("full throttle and the stick back");
        x.press(d, XK_r, true);
        x.press(d, XK_Down, true);
        // off the ground the GEAR UP button shows; a little height more, then push over
        if (!waitFor(60, [&] { return screen.gearUp(); })) return fail("the plane never left the ground", 98);
        say("airborne: GEAR UP shows");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        say("stick forward: into the ground");
        x.press(d, XK_Down, false);
        x.press(d, XK_Up, true);
        bool failed = waitFor(90, [&] { return screen.failedPanel() == 8; });
        for (KeySym k : {XK_r, XK_Up}) x.press(d, k, false);
        if (!failed) return fail("LEVEL FAILED never showed", 93);
        say("LEVEL FAILED shows");

        if (!waitFor(10, [&] { return screen.replayButton(); })) return fail("no REPLAY button on the panel", 101);
        x.click(d, w, 640, 530);
        say("clicked REPLAY");
        if (!waitFor(10, [&] { return screen.yellowTitle() > 150 && screen.failedPanel() == 0; })) {
            std::string seen = std::to_string(screen.yellowTitle()) + " yellow, " +
                               std::to_string(screen.failedPanel()) + " of 8 panel points";
            return fail("the replay strip never showed alone (" + seen + ")", 94);
        }
        say("the replay plays: its strip is up, the panel gone");

        std::vector<bool> chase = screen.viewLabel();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (screen.viewLabel() != chase) return fail("the view label changes by itself", 100);
        x.press(d, XK_v, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        x.press(d, XK_v, false);
        say("pressed V");
        if (!waitFor(10, [&] { return screen.viewLabel() != chase; })) return fail("the view label never changed", 95);
        say("the view label changed");

        x.press(d, XK_Escape, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        x.press(d, XK_Escape, false);
        say("pressed Escape");
        if (!waitFor(10, [&] { return screen.failedPanel() == 8 && screen.yellowTitle() < 20; }))
            return fail("LEVEL FAILED never came back alone", 96);
        // and it stays: the back key did nothing more than leave the replay
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (screen.failedPanel() != 8 || screen.yellowTitle() >= 20) return fail("LEVEL FAILED did not stay", 99);
        say("back on LEVEL FAILED, the strip gone");

        x.close(d);
        // quit as the window manager would: SDL turns the signal into a quit event, so the run
        // ends normally and prints its saved keys
        kill(game, SIGTERM);
        int status = 0;
        waitpid(game, &status, 0);
        say("the game ended");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 97;
    }, 150);
    std::string out = readFile(outFile), steps = readFile(stepsFile);
    ASSERT_EQ(rc, 128 + SIGTERM) << steps << out;  // ended by the signal, as a shell reports it
    EXPECT_NE(out.find("render: GLES 3.0 over"), std::string::npos) << "not a window run:\n" << out;
    ASSERT_NE(out.find("\nLevelNo=1\n"), std::string::npos) << "no saved keys printed:\n" << out;
    for (const char* key : {"\nSavedLevel1=", "\nMoneyPrize="})
        EXPECT_EQ(out.find(key), std::string::npos) << key + 1 << " was written:\n" << steps << out;
}

}  // namespace
}  // namespace sky
