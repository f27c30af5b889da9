/*
 * Checks the pilot component that turns input axes and a button into calls to the flight model's
 * Move. Roll and pitch are steered as angle errors against the attitude the flight model measured
 * a step earlier, while yaw and throttle pass through as raw axis values. The brake reacts to new
 * presses, and the scene start clears held controls, so tests set the lever after the first step.
 */
#include "flight/aeroplane_user_control_4axis.h"

#include <gtest/gtest.h>

#include "tests/flight/fixture.h"

namespace sky::test {
namespace {

// Uses the plane rig with the real pilot component in place of the test stick.
class PilotTest : public PlaneRig {
protected:
    void loadWithPilot() {
        // No stick is added, because both would call Move in the same step. The JSON starts with a
        // comma since it is appended to the plane's component list.
        load("", false, R"(, { "type": "AeroplaneUserControl4Axis" })");
        pilot = plane->getComponent<AeroplaneUserControl4Axis>();
    }
    AeroplaneUserControl4Axis* pilot = nullptr;
};

TEST_F(PilotTest, FindsTheFlightModelOnItsObject) {
    loadWithPilot();
    EXPECT_EQ(pilot->m_Aeroplane.get(), controller);
    EXPECT_FLOAT_EQ(pilot->maxRollAngle, 80);
    EXPECT_FLOAT_EQ(pilot->maxPitchAngle, 80);
}

// The stick asks for an angle of up to 80 degrees, and the output is that angle minus the current
// one in radians, clamped to -1..1. Full right at a bank of 0.45 gives 1.396 - 0.45 = 0.946; at
// 0.39 it is 1.006 and clamps to 1.
TEST_F(PilotTest, StickGivesTheAngleErrorClampedPerAxis) {
    struct Case {
        float bank;  // radians, right wing down
        float h, v;
        float roll, pitch;
    };
    const float full = 80 * 0.017453292f;  // 1.396
    const Case cases[] = {
        {0.3f, 0, 0, -0.3f, 0},            // centred stick steers back to wings level
        {0, 1, 0, 1, 0},                   // full right clamps
        {0.39f, 1, 0, 1, 0},               // still clamped
        {0.45f, 1, 0, full - 0.45f, 0},    // below 1 once banked past ~0.396
        {0, 1, 1, 1, 1},                   // both axes clamp on their own
        {0, -1, -1, -1, -1},
        {0, 0.5f, -0.25f, 0.5f * full, -0.25f * full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bank " << c.bank << " stick " << c.h << "," << c.v);
        loadWithPilot();
        place(300, {0, 0, 0}, glm::angleAxis(-c.bank, Vec3(0, 0, 1)));
        step();  // the flight model measures the bank the pilot reads next step
        input().setAxis("H", c.h);
        input().setAxis("V", c.v);
        step();
        EXPECT_NEAR(pilot->roll, c.roll, 1e-5);
        EXPECT_NEAR(pilot->pitch, c.pitch, 1e-5);
        EXPECT_FLOAT_EQ(pilot->m_Yaw, c.h) << "yaw is the raw stick";
        // Roll is nonzero in each case, so auto-level leaves it alone. Pitch is not compared here
        // because a pitch of 0 in a bank would be replaced by the flight model.
        EXPECT_NEAR(controller->RollInput(), c.roll, 1e-5) << "what Move was given";
    }
}

TEST_F(PilotTest, AdjustLeavesTheThrottleAlone) {
    loadWithPilot();
    step();
    float roll = 2, pitch = -2, throttle = 0.7f;
    // The values are changed in place. A stick of 2 asks for 2.79 rad from a level plane, which
    // clamps to 1.
    pilot->AdjustInputForMobileControls(roll, pitch, throttle);
    EXPECT_FLOAT_EQ(roll, 1);
    EXPECT_FLOAT_EQ(pitch, -1);
    EXPECT_FLOAT_EQ(throttle, 0.7f);
}

TEST_F(PilotTest, BrakeActsOnlyInTheFrameTheButtonWentDown) {
    loadWithPilot();
    step();
    input().pressButton("Fire1");
    step();
    EXPECT_TRUE(pilot->m_AirBrakes);
    EXPECT_TRUE(controller->AirBrakes());
    step(5);  // held
    EXPECT_FALSE(pilot->m_AirBrakes);
    EXPECT_FALSE(controller->AirBrakes());
    input().releaseButton("Fire1");
    step();
    input().pressButton("Fire1");
    step();
    EXPECT_TRUE(pilot->m_AirBrakes) << "each new press counts";
}

TEST_F(PilotTest, ThrottleLeverHeldUpForTwoSecondsRaisesTheThrottleBySixTenths) {
    loadWithPilot();
    // The scene start centres the lever, so it has to run before the axis is set.
    step();
    input().setAxis("Vertical", 1);
    // 100 steps of 0.02 s at 0.3 per second give 0.6.
    step(100);
    EXPECT_NEAR(controller->Throttle(), 0.6f, 1e-4);
    EXPECT_FLOAT_EQ(pilot->m_Throttle, 1);
}

TEST_F(PilotTest, SceneStartCentresTheThrottleAndReleasesTheBrake) {
    // Input is set before the scene loads here. load() registers the types again without effect,
    // since each group is added only when absent.
    registerFlightTypes(world.engine().registry());
    input().setAxis("Vertical", 1);
    input().pressButton("Fire1");
    loadWithPilot();
    step();
    EXPECT_FLOAT_EQ(input().getAxis("Vertical"), 0);
    EXPECT_FALSE(input().getButton("Fire1"));
    EXPECT_FLOAT_EQ(controller->Throttle(), 0);
}

// Keyboard, pad and on-screen button each hold the brake under their own source: one still
// holding it at the level load must not swallow the next press.
TEST_F(PilotTest, SceneStartReleasesTheBrakeForEverySource) {
    registerFlightTypes(world.engine().registry());
    Input::Source keyboard = input().newSource(), pad = input().newSource();
    input().pressButton("Fire1", keyboard);
    input().pressButton("Fire1", pad);
    input().pressButton("Fire1");
    loadWithPilot();
    step();
    EXPECT_FALSE(input().getButton("Fire1"));
    input().pressButton("Fire1", pad);
    step();
    EXPECT_TRUE(input().getButtonDown("Fire1")) << "the next press counts";
    EXPECT_TRUE(pilot->m_AirBrakes);
    // newSource() hands out consecutive numbers, so pad + 1 shows that none was taken in between.
    EXPECT_EQ(input().newSource(), pad + 1) << "the scene start used up no source";
}

}  // namespace
}  // namespace sky::test
