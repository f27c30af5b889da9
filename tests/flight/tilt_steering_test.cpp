// Tilt steering through a simulated motion sensor: offered only where there is a sensor, the
// neutral attitude taken when it is switched on, a dead zone, the on-screen stick hidden while it
// is on, and a tilt banks the plane exactly as the same stick deflection does.
#include <gtest/gtest.h>

#include "flight/aeroplane_controller.h"
#include "flight/tilt_steering.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

const char* const kOption = "/Canvas/PausePanel/Tilt";

TiltSteering& tilt(GameplayWorld& g) { return g.world.component<TiltSteering>("/GameSystems"); }
void showPause(GameplayWorld& g) { g.world.get("/Canvas/PausePanel").setActive(true); }

TEST(TiltSteering, WithoutASensorTheOptionIsNotOffered) {
    GameplayWorld g;
    showPause(g);
    g.world.frame();
    EXPECT_FALSE(g.shown(kOption));
    tilt(g).Toggle();
    EXPECT_FALSE(tilt(g).on());
    EXPECT_TRUE(g.shown("/Canvas/HUD/Joystick"));
}

TEST(TiltSteering, TiltsFromTheNeutralAttitudeWithADeadZone) {
    GameplayWorld g;
    Device& device = g.engine().service<Device>();
    device.setAttitude(Attitude{10, -5});  // held tipped and rolled when switched on
    showPause(g);
    g.world.frame();
    ASSERT_TRUE(g.shown(kOption)) << "a sensor: the option is offered";
    EXPECT_EQ(g.text(kOption + std::string("/Label")), "TILT OFF");
    g.world.get(kOption).getComponent<Button>()->click();
    ASSERT_TRUE(tilt(g).on());
    EXPECT_EQ(g.text(kOption + std::string("/Label")), "TILT ON");
    EXPECT_FALSE(g.shown("/Canvas/HUD/Joystick")) << "the stick hides";
    g.world.get("/Canvas/PausePanel").setActive(false);

    // dead zone 3 degrees, full deflection 25 degrees from neutral
    struct Case {
        float roll, pitch;  // from neutral
        float h, v;
    };
    const Case cases[] = {{0, 0, 0, 0},       {2.9f, -2.9f, 0, 0}, {14, 0, 0.5f, 0},  {-14, 0, -0.5f, 0},
                          {40, 0, 1, 0},      {0, 14, 0, -0.5f},   {0, -25, 0, 1},    {-30, 30, -1, -1}};
    Input& input = g.input();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.roll) + ", " + std::to_string(c.pitch));
        device.setAttitude(Attitude{10 + c.roll, -5 + c.pitch});
        g.world.runFor(0.05);
        EXPECT_NEAR(input.getAxis("H"), c.h, 1e-5f);
        EXPECT_NEAR(input.getAxis("V"), c.v, 1e-5f) << "tipped forward pushes the stick";
    }
    device.setAttitude(std::nullopt);  // the sensor goes: back to the stick
    g.world.runFor(0.05);
    EXPECT_FALSE(tilt(g).on());
    EXPECT_TRUE(g.shown("/Canvas/HUD/Joystick"));
    EXPECT_EQ(input.getAxis("H"), 0);
    EXPECT_FALSE(g.world.get(kOption).activeSelf());
}

TEST(TiltSteering, ATiltBanksThePlaneAsTheStickWould) {
    auto fly = [](std::function<void(GameplayWorld&)> steer) {
        GameplayWorld g;
        Vec3 start = g.startPoint()->transform().position() + Vec3(0, 300, 0);
        g.place(start, g.plane()->transform().forward() * 60.0f);
        steer(g);
        g.world.runFor(1.5);
        return g.plane()->getComponent<AeroplaneController>()->RollAngle();
    };
    float tilted = fly([](GameplayWorld& g) {
        Device& device = g.engine().service<Device>();
        device.setAttitude(Attitude{0, 0});
        tilt(g).Toggle();
        device.setAttitude(Attitude{14, 0});  // half deflection to the right
    });
    float stick = fly([](GameplayWorld& g) { g.input().setAxis("H", 0.5f); });
    float none = fly([](GameplayWorld&) {});
    EXPECT_FLOAT_EQ(tilted, stick);
    EXPECT_GT(std::fabs(tilted - none), 0.1f) << "it banked";
}

}  // namespace
}  // namespace sky::test
