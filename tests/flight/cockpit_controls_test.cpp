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
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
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

// Records what a widget draws: every plain or sprite rect.
class RecordingPainter : public UiPainter {
public:
    std::vector<ScreenRect> rects;
    void rect(const ScreenRect& r, Color, std::string_view, Vec2, Vec2) override { rects.push_back(r); }
    void picture(const ScreenRect& r, Color, const TexturePtr&) override { rects.push_back(r); }
    void radialFill(const ScreenRect& r, Color, std::string_view, float) override { rects.push_back(r); }
    void label(const void*, const std::string&, float, const ScreenRect&, TextAlignment, Color) override {}
};

// The rect `path`'s widget of type `type` draws (its handle or knob), on a 1280 x 720 screen,
// with the widget's own rect.
std::pair<ScreenRect, ScreenRect> drawnBy(GameplayWorld& g, const std::string& path, const char* type) {
    GameObject* o = g.world.find(path);
    auto own = screenRect(*o, screenSize(g.world.engine()));
    RecordingPainter paint;
    for (const WidgetType& w : widgetTypes(g.world.engine()))
        if (w.name == type) w.draw(*w.find(*o), *own, WidgetLook{}, paint);
    EXPECT_EQ(paint.rects.size(), 1u) << type;
    return {paint.rects.empty() ? ScreenRect{} : paint.rects.front(), *own};
}

TEST(ThrottleLever, ShowsWhatTheThrottleKeysAndTriggersFeed) {
    GameplayWorld g;
    auto& lever = g.world.component<ThrottleLever>("/Canvas/HUD/Throttle");
    KeyboardMapper& keys = g.world.engine().service<InputDevices>().keyboard();
    GamepadMapper& pad = g.world.engine().service<InputDevices>().gamepad();
    struct Step {
        const char* what;
        std::function<void()> act;
        float shown;  // -1 bottom, 0 middle, 1 top of its travel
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
        // the handle is drawn across the lever, from the bottom of its travel to the top
        auto [handle, own] = drawnBy(g, "/Canvas/HUD/Throttle", "ThrottleLever");
        float travel = own.size().y - handle.size().y;
        EXPECT_NEAR(handle.center().y, own.min.y + handle.size().y / 2 + travel * (s.shown + 1) / 2, 0.01f);
        EXPECT_FLOAT_EQ(handle.min.x, own.min.x);
        EXPECT_FLOAT_EQ(handle.max.x, own.max.x);
        EXPECT_GT(travel, own.size().y / 2) << "the handle moves over most of the lever";
    }
}

// In level flight on MainCar, the arrow keys as the window feeds them: into the engine's input
// devices, which each frame reads.
class KeyStick : public ::testing::Test {
protected:
    KeyStick() : keys(g.world.engine().service<InputDevices>().keyboard()) {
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
            g.world.frame();
            most = std::max(most, std::fabs(aeroplane().RollAngle()) * 57.29578f);
        }
        return most;
    }
    GameplayWorld g;
    KeyboardMapper& keys;
};

TEST_F(KeyStick, ATapBanksALittle) {
    ASSERT_LT(std::fabs(aeroplane().RollAngle()) * 57.29578f, 1) << "level before the tap";
    keys.key("left", true);
    float during = run(0.1);
    EXPECT_NEAR(g.input().getAxis("H"), -0.2f, 0.02f) << "a tenth of a second builds a fifth of the stick";
    keys.key("left", false);
    float bank = std::max(during, run(3));
    EXPECT_LT(bank, 2.5f) << "a tap is a nudge (5 degrees when keys jumped to full stick)";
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
    {
        // the knob is drawn half way to the left edge of its travel, at the middle in height
        auto [knob, own] = drawnBy(g, "/Canvas/HUD/Joystick", "Joystick");
        float travel = own.size().x / 2 - knob.size().x / 2;
        EXPECT_NEAR(knob.center().x, own.center().x + g.input().getAxis("H") * travel, 0.01f);
        EXPECT_LT(knob.center().x, own.center().x - travel * 0.4f);
        EXPECT_NEAR(knob.center().y, own.center().y, 0.01f);
    }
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
