/*
 * Checks the flight model one physics step at a time: load a small scene, set the stick, put the
 * body at a height, velocity and pose, step, then read the controller, the body or the HUD. A step
 * lasts 0.02 seconds, so 50 make one second. Table cases load afresh, since throttle, aero factor,
 * air brake strength and button visibility carry over from step to step, and several tests rely on
 * just that. The stick has to be set before the step that should feel it, and where a test steps
 * before placing the plane, that first step runs the scene's start-up.
 */
#include "flight/aeroplane_controller.h"

#include <gtest/gtest.h>

#include "tests/flight/fixture.h"

namespace sky::test {
namespace {

// Banked right by `radians` (right wing down).
Quat bankedRight(float radians) { return glm::angleAxis(-radians, Vec3(0, 0, 1)); }
// Nose up by `radians`.
Quat noseUp(float radians) { return glm::angleAxis(-radians, Vec3(1, 0, 0)); }

using AeroplaneControllerTest = PlaneRig;

TEST_F(AeroplaneControllerTest, SceneStartFindsWheelsHidesButtonsAndSetsGearDown) {
    load(R"({ "name": "Spare", "tag": "frontwheel" })");
    // An inactive wheel keeps its motor torque; the live ones get 0.18.
    GameObject& hidden = world.engine().createObject("HiddenWheel", plane);
    hidden.addComponent<WheelCollider>();
    hidden.setActive(false);
    // Cleared so that the first step has to set it again; true stands for gear down.
    controller->CallOnce = false;
    step();
    EXPECT_TRUE(controller->CallOnce);
    EXPECT_EQ(controller->Frontwheel.get(), world.get("/Plane/Nose").getComponent<Animation>())
        << "the first active object tagged frontwheel in scene order";
    EXPECT_EQ(controller->Leftwheel.get(), world.get("/Plane/Left").getComponent<Animation>());
    EXPECT_EQ(controller->Rightwheel.get(), world.get("/Plane/Right").getComponent<Animation>());
    for (const char* path : {"/HUD/Up", "/HUD/Down", "/HUD/WheelView"}) EXPECT_FALSE(shown(path)) << path;
    for (const char* path : {"/Plane/Nose", "/Plane/Left", "/Plane/Right"})
        EXPECT_FLOAT_EQ(world.get(path).getComponent<WheelCollider>()->motorTorque, 0.18f) << path;
    EXPECT_FLOAT_EQ(hidden.getComponent<WheelCollider>()->motorTorque, 0);
}

TEST_F(AeroplaneControllerTest, RollTorqueAndBrakeButtonSwitchAtAltitudeSix) {
    struct Case {
        float y;
        bool rolls;
    };
    // Exactly 6 still counts as on the ground: no roll torque, brake button shown. Both switch
    // together just above it.
    for (Case c : {Case{6.0f, false}, Case{6.01f, true}, Case{5.0f, false}, Case{40.0f, true}}) {
        SCOPED_TRACE(c.y);
        load();
        stick->roll = 1;
        step();
        place(c.y, {0, 0, 50});
        step();
        ASSERT_FLOAT_EQ(controller->Altitude(), c.y) << "no ground: the read-out is the world height";
        float rollRate = glm::dot(body->angularVelocity(), Vec3(0, 0, 1));
        if (c.rolls)
            EXPECT_LT(rollRate, -0.1f) << "stick right rolls right";
        else
            EXPECT_NEAR(rollRate, 0, 1e-6);
        EXPECT_EQ(shown("/HUD/Brake"), !c.rolls);
    }
}

TEST_F(AeroplaneControllerTest, GearUpButtonOnlyAboveThirtyAndItStays) {
    load();
    step();
    place(30);
    step();
    EXPECT_FALSE(shown("/HUD/Up")) << "exactly 30 is not above 30";
    place(30.01f);
    step();
    EXPECT_TRUE(shown("/HUD/Up"));
    place(12);
    step();
    EXPECT_TRUE(shown("/HUD/Up")) << "nothing hides it again when the plane sinks";
}

TEST_F(AeroplaneControllerTest, AirBrakeStrengthFromOneStepIsUsedByTheNext) {
    struct Case {
        float y;
        float secondFactor;
    };
    // The strength worked out in a step, 100 up to height 5 and 10 above, reaches the drag only
    // one step later. At a speed of 40 the unbraked drag is 0.01 + 0.04 = 0.05, so the first step
    // gives 0.15 and the second 5 or 0.5.
    for (Case c : {Case{5.0f, 100}, Case{5.01f, 10}, Case{0.0f, 100}}) {
        SCOPED_TRACE(c.y);
        load();
        stick->airBrakes = true;
        place(c.y, {0, 0, 40});
        step();
        // The speed comes from the stick's record because the step itself goes on to change the
        // body's velocity.
        float extra = stick->speedBeforeMove * 0.001f;
        EXPECT_NEAR(body->drag, (0.01f + extra) * 3, 1e-5) << "the first step still has the default of 3";
        place(c.y, {0, 0, 40});
        step();
        extra = stick->speedBeforeMove * 0.001f;
        EXPECT_NEAR(body->drag, (0.01f + extra) * c.secondFactor, 1e-4);
        stick->airBrakes = false;
        step();
        EXPECT_NEAR(body->drag, 0.01f + stick->speedBeforeMove * 0.001f, 1e-5) << "no brake: plain drag";
    }
}

TEST_F(AeroplaneControllerTest, AngularDragFollowsForwardSpeed) {
    load();
    place(100, {0, 0, 30});
    step();
    EXPECT_NEAR(body->angularDrag, 0.1f * 30, 1e-3);
    place(100, {0, 0, -30});
    step();
    EXPECT_FLOAT_EQ(controller->ForwardSpeed(), 0) << "flying backwards counts as no forward speed";
    EXPECT_FLOAT_EQ(body->angularDrag, 0);
}

TEST_F(AeroplaneControllerTest, AboveTheCeilingThePitchIsForcedNoseDown) {
    struct Case {
        float y;
        float pilotPitch;
        float expected;
    };
    // The ceiling takes over above 600, not at it; there 0.3 replaces the pilot's pitch whichever
    // way the stick is held.
    for (Case c : {Case{601, -1, 0.3f}, Case{601, 1, 0.3f}, Case{600, -1, -1}}) {
        SCOPED_TRACE(c.y);
        load();
        stick->pitch = c.pilotPitch;
        place(c.y, {0, 0, 60});
        step();
        EXPECT_FLOAT_EQ(controller->PitchInput(), c.expected);
        float pitchRate = glm::dot(body->angularVelocity(), Vec3(1, 0, 0));
        EXPECT_EQ(pitchRate > 0, c.expected > 0) << "positive pitch lowers the nose";
    }
}

TEST_F(AeroplaneControllerTest, NoVelocityKeepsTheAeroFactorAndAlignsNothing) {
    load();
    stick->roll = 1;
    // Sliding at 60 degrees off the nose: aero factor cos^2 = 0.25.
    place(100, {50 * std::sin(glm::radians(60.0f)), 0, 50 * std::cos(glm::radians(60.0f))});
    step();
    ASSERT_NEAR(controller->aeroFactor(), 0.25f, 1e-4);
    Quat pose = noseUp(0.2f);
    // With zero velocity there is no direction to compare with the nose, so the factor of 0.25
    // from the step before has to stay. The raised nose gives a pose in which a stray alignment
    // would show.
    place(100, {0, 0, 0}, pose);
    step();
    EXPECT_NEAR(controller->aeroFactor(), 0.25f, 1e-4);
    EXPECT_LT(glm::angle(plane->transform().rotation() * glm::inverse(pose)), 1e-4f) << "no alignment";
    EXPECT_NEAR(glm::length(body->velocity()), 0, 1e-6);
}

TEST_F(AeroplaneControllerTest, SidewaysSlideGivesNoLiftAndNoTorque) {
    load();
    stick->roll = 1;
    stick->pitch = -1;
    // Nose and velocity are at 90 degrees, so the aero factor is cos^2 = 0. The stick is held
    // fully over, so the zero turn rate shows that the factor scales the torque as well as the
    // lift.
    place(100, {60, 0, 0});
    step();
    EXPECT_NEAR(controller->aeroFactor(), 0, 1e-6);
    EXPECT_NEAR(glm::length(body->angularVelocity()), 0, 1e-6);
    EXPECT_NEAR(body->velocity().y, 0, 1e-5);
}

TEST_F(AeroplaneControllerTest, VelocityTurnsTowardsTheNose) {
    load();
    place(200, {0, 10, 50});
    step();
    Vec3 v = body->velocity();
    // Drag alone, about 0.06 at this speed, would take some 0.12 percent off in one step, so a
    // loss of over 1 percent has to come from turning the velocity.
    EXPECT_LT(v.y, 10 * 0.99f) << "the climb angle shrinks towards the level nose";
    EXPECT_GT(controller->ForwardSpeed(), 49);
}

TEST_F(AeroplaneControllerTest, LiftGrowsWithSpeedAndFadesAtZeroLiftSpeed) {
    struct Case {
        float speed;
        float lift;  // ForwardSpeed^2 * 0.002 * (1 - speed / 300), aero factor 1
    };
    // At 100 the sum is 10000 * 0.002 * 2/3 = 13.333, at 200 it is 40000 * 0.002 * 1/3 = 26.667;
    // at 300 the last factor reaches 0 and takes the lift away.
    for (Case c : {Case{100, 13.333f}, Case{200, 26.667f}, Case{300, 0}}) {
        SCOPED_TRACE(c.speed);
        load();
        body->drag = 0;
        place(2000, {0, 0, c.speed});
        step();
        // Mass 1, no gravity: the vertical speed gained in one step is lift * dt.
        EXPECT_NEAR(body->velocity().y / 0.02f, c.lift, c.lift * 0.02f + 0.05f);
    }
}

TEST_F(AeroplaneControllerTest, ThrottleMovesAtItsRateAndStaysWithinRange) {
    struct Case {
        float input;
        int steps;
        bool immobilised;
        float start;  // throttle reached before, by +1 input
        float expected;
    };
    const Case cases[] = {
        {1, 50, false, 0, 0.3f},     // one second at full input
        {1, 250, false, 0, 1},       // clamps at 1
        {-1, 50, false, 0, 0},       // never below 0
        {0.5f, 100, false, 0, 0.3f}, // a rate, not a level
        {1, 50, true, 1, 0.85f},     // immobilised: falls 0.15 per second whatever the input
        {-1, 50, true, 1, 0.85f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.input << " for " << c.steps << " steps");
        load();
        place(500);
        if (c.start > 0) {
            stick->throttle = 1;
            // At 0.3 per second full throttle takes 3.33 seconds, or 166.7 steps; cut to 166 plus
            // one, 167 steps overshoot slightly and the clamp makes the value exactly 1.
            step(int(c.start / 0.3f * 50) + 1);
            ASSERT_FLOAT_EQ(controller->Throttle(), c.start);
        }
        // Only after the run-up, as an immobilised engine ignores the stick and would not reach
        // the start value.
        if (c.immobilised) controller->Immobilize();
        stick->throttle = c.input;
        step(c.steps);
        EXPECT_NEAR(controller->Throttle(), c.expected, 1e-4);
        // Power is 40 times throttle, so the tolerance is 40 times as wide too.
        EXPECT_NEAR(controller->EnginePower(), c.expected * 40, 4e-3);
    }
}

TEST_F(AeroplaneControllerTest, ResetLiftsTheImmobilisation) {
    load();
    place(500);
    controller->Immobilize();
    stick->throttle = 1;
    step(10);
    // The forced fall would go under 0 from here, so the clamp holds it there despite full input.
    EXPECT_FLOAT_EQ(controller->Throttle(), 0);
    controller->Reset();
    step(50);
    EXPECT_NEAR(controller->Throttle(), 0.3f, 1e-4);
}

TEST_F(AeroplaneControllerTest, AltitudeReadOut) {
    struct Case {
        float y;
        bool ground;
        const char* text;
    };
    const Case cases[] = {
        {123.4f, false, "Alt 123m"},  // nothing below: the world height
        {2.5f, false, "Alt 3m"},      // halves away from zero
        {-0.4f, false, "Alt 0m"},     // never "-0"
        {-2.5f, false, "Alt 0m"},     // under the sea near its floor: on the ground, never below
        {145.6f, true, "Alt 136m"},   // measured from 10 below the plane
        {0, true, "Alt 0m"},          // the lowered point is under the ground: world height again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.ground ? kGround : "");
        step();
        place(c.y);
        step();
        EXPECT_EQ(world.component<Text>("/HUD/Alt").text, c.text);
    }
}

TEST_F(AeroplaneControllerTest, RollAndPitchAnglesFromThePose) {
    struct Case {
        Quat pose;
        float roll, pitch;
    };
    for (Case c : {Case{bankedRight(0.3f), 0.3f, 0}, Case{bankedRight(-1.2f), -1.2f, 0}, Case{noseUp(0.2f), 0, -0.2f},
                   Case{noseUp(-0.7f), 0, 0.7f}}) {
        load();
        // Zero velocity keeps the alignment out, so the angles are read from just the pose given
        // here.
        place(300, {0, 0, 0}, c.pose);
        step();
        EXPECT_NEAR(controller->RollAngle(), c.roll, 1e-4) << "banked right is positive";
        EXPECT_NEAR(controller->PitchAngle(), c.pitch, 1e-4) << "nose up is negative";
    }
}

TEST_F(AeroplaneControllerTest, AutoLevelOnlyActsOnInputsOfExactlyZero) {
    load();
    place(300, {0, 0, 0}, bankedRight(0.5f));
    step();
    float bank = 0.5f;
    // For a bank of 0.5 the turn amount is 0.479 squared, 0.230, times 0.5, or 0.115; the roll
    // correction is -0.1. The nose is level, so pitch levelling adds nothing.
    float turn = std::sin(bank) * std::sin(bank) * 0.5f;
    EXPECT_NEAR(controller->RollInput(), -bank * 0.2f, 1e-4);
    EXPECT_NEAR(controller->PitchInput(), -turn, 1e-4) << "nose up in a banked turn";
    stick->roll = 0.01f;
    stick->pitch = -0.01f;
    step();
    EXPECT_FLOAT_EQ(controller->RollInput(), 0.01f);
    EXPECT_FLOAT_EQ(controller->PitchInput(), -0.01f);
}

TEST_F(AeroplaneControllerTest, GearUpShowsTheWheelViewForTwoAndAHalfSeconds) {
    load();
    place(100);
    step();
    ASSERT_TRUE(shown("/HUD/Up"));
    world.press("/HUD/Up");
    EXPECT_FALSE(controller->CallOnce);
    EXPECT_TRUE(shown("/HUD/WheelView"));
    EXPECT_FALSE(shown("/HUD/Up"));
    for (const char* path : {"/Plane/Nose", "/Plane/Left", "/Plane/Right"}) EXPECT_TRUE(world.get(path).getComponent<Animation>()->isPlaying()) << path;
    EXPECT_FLOAT_EQ(controller->Frontwheel->speed("FrontWheel"), 1);
    step();
    EXPECT_TRUE(shown("/HUD/Down")) << "offered from the next step on";
    // One step and 2.4 seconds make 2.42, just short of 2.5; the next 0.2 carries it to 2.62.
    world.runFor(2.4);
    EXPECT_TRUE(shown("/HUD/WheelView"));
    world.runFor(0.2);
    EXPECT_FALSE(shown("/HUD/WheelView"));

    world.press("/HUD/Down");
    EXPECT_TRUE(controller->CallOnce);
    EXPECT_FALSE(shown("/HUD/Down"));
    // Lowering plays the clip backwards, hence the speed of -1.
    EXPECT_FLOAT_EQ(controller->Rightwheel->speed("RearRight"), -1);
    world.runFor(3);
    EXPECT_FALSE(shown("/HUD/WheelView")) << "lowering the gear shows no wheel view";
    EXPECT_NEAR(world.get("/Plane/Nose").transform().localPosition().y, -1, 1e-5) << "back down";
}

TEST_F(AeroplaneControllerTest, GearButtonsDoNothingWhileThePlaneIsInactive) {
    load();
    step();
    plane->setActive(false);
    controller->Landingwheel();
    EXPECT_TRUE(controller->CallOnce);
    EXPECT_FALSE(shown("/HUD/WheelView"));
    EXPECT_FALSE(controller->Frontwheel->isPlaying());
    // Cleared by hand, so a lowering that went through would show as a change to true.
    controller->CallOnce = false;
    controller->Landingwheeldown();
    EXPECT_FALSE(controller->CallOnce);
}

TEST_F(AeroplaneControllerTest, SwitchedOffTheModelStillRunsWhenMoveIsCalled) {
    load();
    step();
    // Start-up has run in the step before. Disabling stops the controller's own updates, but the
    // stick still calls Move, and the read-out shows that it ran.
    controller->setEnabled(false);
    place(250);
    step();
    EXPECT_EQ(world.component<Text>("/HUD/Alt").text, "Alt 250m");
}

TEST(LookRotation, PointsTheNoseAlongTheDirection) {
    struct Case {
        Vec3 forward, up;
    };
    for (Case c : {Case{{0, 0, 1}, {0, 1, 0}}, Case{{1, 0, 0}, {0, 1, 0}}, Case{{0, 3, 4}, {0, 1, 0}},
                   Case{{0, 1, 0}, {0, 1, 0}}, Case{{-2, -1, 0.5f}, {0.3f, 1, 0}}}) {
        Quat q = lookRotation(c.forward, c.up);
        EXPECT_NEAR(glm::length(q * Vec3(0, 0, 1) - glm::normalize(c.forward)), 0, 1e-5);
        // With up along the nose, as in the fourth case, no right axis follows from the two, so
        // only the nose's direction is checked.
        if (glm::length(glm::cross(c.up, c.forward)) > 1e-3f) {
            EXPECT_NEAR(glm::dot(q * Vec3(1, 0, 0), c.up), 0, 1e-5) << "no bank against the given up";
        }
    }
    // A zero direction has no heading and gives the identity; Quat takes w first.
    EXPECT_EQ(lookRotation({0, 0, 0}, {0, 1, 0}), Quat(1, 0, 0, 0));
}

}  // namespace
}  // namespace sky::test

namespace sky::test {
namespace {

TEST_F(AeroplaneControllerTest, DegenerateSettingsAndSpeedsNeverTurnTheBodyToNaN) {
    struct Case {
        float zeroLiftSpeed;
        Vec3 velocity;
    };
    // A zero-lift speed of 0 turns speed / m_ZeroLiftSpeed into a division by zero, 0 / 0 when at
    // rest. A speed of 1e-20 squares to 1e-40, below the smallest normal float, where a length or
    // direction can break down.
    for (Case c : {Case{0, {0, 0, 0}}, Case{0, {0, 0, 50}}, Case{300, {0, 0, 1e-20f}}}) {
        SCOPED_TRACE(c.zeroLiftSpeed);
        load();
        controller->m_ZeroLiftSpeed = c.zeroLiftSpeed;
        step();
        place(100, c.velocity);
        // Ten steps give a NaN in a force or velocity time to reach the position.
        step(10);
        Vec3 v = body->velocity(), p = body->gameObject().transform().position();
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(v[i]));
            EXPECT_TRUE(std::isfinite(p[i]));
        }
        EXPECT_TRUE(std::isfinite(controller->aeroFactor()));
    }
}

}  // namespace
}  // namespace sky::test
