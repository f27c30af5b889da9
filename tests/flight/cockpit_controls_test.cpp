// What the player has in hand and in view in the real GamePlay scene: the throttle gauge reads
// the flight model's throttle, the lever shows whatever feeds the throttle, and the keyboard's
// stick ramps, so a tap banks a little and only a held key banks hard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "flight/aeroplane_controller.h"
#include "flight/throttle_gauge.h"
#include "platform/input/devices.h"
#include "platform/ui/controls.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

const char* const kGauge = "/Canvas/HUD/ThrottleGauge";

TEST(ThrottleGauge, FollowsTheFlightModelsThrottle) {
    GameplayWorld g;
    auto& aeroplane = *g.plane()->getComponent<AeroplaneController>();
    auto& bar = g.world.component<Image>(std::string(kGauge) + "/Level");
    auto reads = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FLOAT_EQ(bar.fillAmount, aeroplane.Throttle());
        EXPECT_EQ(g.text(std::string(kGauge) + "/Readout"), ThrottleGauge::percentText(aeroplane.Throttle()));
    };
    EXPECT_EQ(bar.fillMethod, FillMethod::Vertical);
    reads("at the start");
    EXPECT_EQ(g.text(std::string(kGauge) + "/Readout"), "0%");
    // the lever up for two seconds: the throttle, and the gauge, at 0.6
    g.input().setAxis("Vertical", 1);
    g.world.runFor(1);
    reads("half way up");
    g.world.runFor(1);
    EXPECT_NEAR(aeroplane.Throttle(), 0.6f, 0.01f);
    reads("lever up for two seconds");
    EXPECT_EQ(g.text(std::string(kGauge) + "/Readout"), "60%");
    // let go, the lever springs back and the throttle stays where it was
    g.input().setAxis("Vertical", 0);
    g.world.runFor(1);
    EXPECT_NEAR(aeroplane.Throttle(), 0.6f, 0.01f);
    reads("lever let go");
    g.input().setAxis("Vertical", -1);
    g.world.runFor(0.5);
    reads("closing");
    g.world.runFor(5);
    reads("closed");
    EXPECT_EQ(g.text(std::string(kGauge) + "/Readout"), "0%");

    struct Case {
        float throttle;
        const char* text;
    };
    for (Case c : {Case{0, "0%"}, Case{0.004f, "0%"}, Case{0.005f, "1%"}, Case{0.5f, "50%"}, Case{1, "100%"},
                   Case{2, "100%"}, Case{-1, "0%"}, Case{NAN, "0%"}})
        EXPECT_EQ(ThrottleGauge::percentText(c.throttle), c.text) << c.throttle;
}

TEST(ThrottleLever, ShowsWhatTheThrottleKeysAndTriggersFeed) {
    GameplayWorld g;
    auto& lever = g.world.component<ThrottleLever>("/Canvas/HUD/Throttle");
    ControlScheme scheme = loadControlScheme(defaultAssetsDir());
    KeyboardMapper keys(g.input(), scheme);
    GamepadMapper pad(g.input(), scheme);
    struct Step {
        const char* what;
        std::function<void()> act;
        float shown;
    };
    const std::vector<Step> steps = {
        {"R held", [&] { keys.key("r", true); }, 1},
        {"R let go", [&] { keys.key("r", false); }, 0},
        {"F held", [&] { keys.key("f", true); }, -1},
        {"F let go", [&] { keys.key("f", false); }, 0},
        {"right trigger full", [&] { pad.axis(PadAxis::RightTrigger, 1); }, 1},
        {"right trigger let go", [&] { pad.axis(PadAxis::RightTrigger, 0); }, 0},
        {"left trigger part way", [&] { pad.axis(PadAxis::LeftTrigger, 0.575f); }, -GamepadMapper::shape(0.575f)},
        {"left trigger let go", [&] { pad.axis(PadAxis::LeftTrigger, 0); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        g.world.frame();
        EXPECT_FLOAT_EQ(lever.shown(), s.shown);
        EXPECT_FALSE(lever.held()) << "no finger on it";
    }
}

// In level flight on MainCar, the arrow keys as the window feeds them (a tick, then the frame).
class KeyStick : public ::testing::Test {
protected:
    KeyStick() : keys(g.input(), loadControlScheme(defaultAssetsDir())) {
        GameObject* start = g.startPoint();
        Vec3 forward = start->transform().forward();
        g.input().setAxis("Vertical", 1);
        g.world.frame();
        g.input().setAxis("Vertical", 0);
        g.place(start->transform().position() + Vec3(0, 400, 0), forward * 60.0f);
        run(2);  // settles wings level
    }
    AeroplaneController& aeroplane() { return *g.plane()->getComponent<AeroplaneController>(); }
    // frames for `seconds`; the largest bank on the way, in degrees
    float run(double seconds) {
        float most = 0;
        for (double end = g.clock().unscaledTime + seconds; g.clock().unscaledTime < end - 1e-9;) {
            keys.tick(float(g.world.frameDt));
            g.world.frame();
            most = std::max(most, std::fabs(aeroplane().RollAngle()) * 57.29578f);
        }
        return most;
    }
    GameplayWorld g;
    KeyboardMapper keys;
};

TEST_F(KeyStick, ATapBanksALittle) {
    ASSERT_LT(std::fabs(aeroplane().RollAngle()) * 57.29578f, 1) << "level before the tap";
    keys.key("left", true);
    float during = run(0.1);
    EXPECT_NEAR(g.input().getAxis("H"), -0.2f, 0.02f) << "a tenth of a second builds a fifth of the stick";
    keys.key("left", false);
    float bank = std::max(during, run(3));
    EXPECT_LT(bank, 8) << "a tap is a nudge";
    EXPECT_GT(bank, 0.5f) << "but it does bank";
    EXPECT_FLOAT_EQ(g.input().getAxis("H"), 0) << "and the stick is back in the centre";

    // the quickest tap, down and up between two frames, still nudges the stick
    keys.key("right", true);
    keys.key("right", false);
    run(1.0 / 60);
    EXPECT_GT(g.input().getAxis("H"), 0);
}

TEST_F(KeyStick, HeldItBuildsToFullInHalfASecond) {
    keys.key("left", true);
    run(0.25);
    EXPECT_NEAR(g.input().getAxis("H"), -0.5f, 0.04f);
    EXPECT_EQ(g.world.component<Joystick>("/Canvas/HUD/Joystick").shown(), Vec2(g.input().getAxis("H"), 0))
        << "the on-screen stick shows the keys' deflection";
    run(0.25);
    EXPECT_FLOAT_EQ(g.input().getAxis("H"), -1);
    float bank = run(1);
    EXPECT_GT(bank, 40) << "full stick banks hard";
    keys.key("left", false);
    run(0.25);
    EXPECT_FLOAT_EQ(g.input().getAxis("H"), 0) << "back in the centre a quarter second after";
}

}  // namespace
}  // namespace sky::test
