// Wheel colliders: a plane-sized body on three raycast wheels.
#include <cmath>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

// Each test calls build() before it touches plane, rb or wheels, which are null until then.
// build() also attaches the event recorder to the plane, which is what countOf reads for hull
// contacts.
class WheelTest : public PhysicsTest {
protected:
    // A 2 × 0.6 × 5 hull on three wheels whose rays reach 1 m below the body's origin.
    void build(float mass) {
        GameObject& runway = object("Runway", {0, -0.5f, 0});
        runway.setTag("Runway");
        box(runway, {400, 1, 400});
        plane = &object("Plane", {0, 1.0f, 0});
        rb = &body(*plane, mass);
        record(*plane);
        // Positions are in world space even with a parent, so the hull is centred on the body and
        // its underside is 0.3 below the body's origin.
        box(object("Hull", {0, 1.0f, 0}, plane), {2, 0.6f, 5});
        // At 0.6 the wheels are 0.4 below the body's origin. Radius and travel add up to 0.6, so
        // at the starting height the rays just reach the runway's top at 0.
        const Vec3 spots[] = {{0, 0.6f, 2}, {-1, 0.6f, -0.8f}, {1, 0.6f, -0.8f}};
        const char* names[] = {"Nose", "Left", "Right"};
        for (int i = 0; i < 3; ++i) {
            GameObject& w = object(names[i], spots[i], plane);
            auto& wheel = w.addComponent<WheelCollider>();
            wheel.radius = 0.3f;
            wheel.suspensionDistance = 0.3f;
            wheels[i] = &wheel;
        }
    }
    float pitchRollDegrees() const {
        // The angle between the body's up and the world's up holds pitch and roll together and
        // ignores heading. Rounding can push up.y slightly past 1, where acos would return NaN,
        // hence the clamp.
        Vec3 up = plane->transform().up();
        return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * kRadToDeg;
    }
    Vec3 flat(Vec3 v) const { return {v.x, 0, v.z}; }

    GameObject* plane = nullptr;
    Rigidbody* rb = nullptr;
    WheelCollider* wheels[3] = {};
};

TEST_F(WheelTest, ThreeWheelsHoldABodyLevelAtRestForTenSeconds) {
    // One spring setup has to carry masses a thousandfold apart.
    for (float mass : {1.0f, 50.0f, 1000.0f}) {
        SCOPED_TRACE(mass);
        build(mass);
        Vec3 start = plane->transform().position();
        steps(500);
        EXPECT_LT(glm::length(flat(plane->transform().position() - start)), 0.01f);
        EXPECT_LT(pitchRollDegrees(), 1.0f);
        EXPECT_LT(glm::length(rb->velocity()), 0.01f);
        for (WheelCollider* w : wheels) EXPECT_TRUE(w->isGrounded());
        EXPECT_LT(plane->transform().position().y, 1.0f);   // resting on the springs
        // With the 0.3 travel used up the body would be at 0.7, so 0.72 means the springs still
        // have some left.
        EXPECT_GT(plane->transform().position().y, 0.72f);  // the hull clear of the runway
        EXPECT_EQ(countOf("Plane collision enter Runway/Runway"), 0u);
        // Clears the world for the next mass; build() then replaces the pointers to the destroyed
        // objects.
        for (GameObject* o : engine().roots()) engine().destroy(*o);
        steps(1);
    }
}

TEST_F(WheelTest, RollsStraightUnderThrust) {
    build(1000);
    steps(50);
    Vec3 start = plane->transform().position();
    for (int i = 0; i < 150; ++i) {
        // 3000 on a mass of 1000 accelerates by 3 per second. Over 150 steps of 0.02 s that is at
        // most about 9 in speed and 13.5 in distance, so the bounds below leave room for rolling
        // losses.
        rb->addForce(plane->transform().forward() * 3000.0f);
        steps(1);
    }
    Vec3 moved = plane->transform().position() - start;
    EXPECT_GT(moved.z, 5);
    EXPECT_GT(rb->velocity().z, 7);
    EXPECT_LT(std::abs(moved.x), 0.02f);
    EXPECT_NEAR(plane->transform().forward().z, 1, 1e-4);
    EXPECT_GT(wheels[1]->rpm(), 0);
}

TEST_F(WheelTest, ResistsSlidingSideways) {
    build(1000);
    steps(50);
    rb->setVelocity({3, 0, 4});
    steps(25);
    // Half a second removes nearly all of the sideways 3, while the forward 4 may lose no more
    // than 0.5.
    EXPECT_LT(std::abs(rb->velocity().x), 0.1f);
    EXPECT_GT(rb->velocity().z, 3.5f);  // rolling on almost unhindered
}

TEST_F(WheelTest, SlowsToAStopUnderDrag) {
    build(1000);
    rb->drag = 0.5f;
    steps(50);
    rb->setVelocity({0, 0, 10});
    // Twenty seconds at drag 0.5 shrink the speed by about e^-10, from 10 to below 0.001. The
    // second run then checks that the body does not creep once stopped.
    steps(1000);
    EXPECT_LT(glm::length(rb->velocity()), 0.02f);
    float stoppedAt = plane->transform().position().z;
    steps(100);
    EXPECT_NEAR(plane->transform().position().z, stoppedAt, 0.005f);
}

TEST_F(WheelTest, MotorDrivesAndBrakeHolds) {
    build(50);
    steps(50);
    for (WheelCollider* w : wheels) w->motorTorque = 30;
    steps(100);
    float driven = rb->velocity().z;
    EXPECT_GT(driven, 1);
    for (WheelCollider* w : wheels) {
        // The motor goes off before the brake is judged, so the two do not work against each
        // other.
        w->motorTorque = 0;
        w->brakeTorque = 1000;
    }
    steps(100);
    EXPECT_LT(std::abs(rb->velocity().z), 0.01f);
}

TEST_F(WheelTest, RetractingTheNoseWheelLetsTheHullTouchDown) {
    build(1000);
    steps(50);
    ASSERT_EQ(countOf("Plane collision enter Runway/Runway"), 0u);
    // The wheel moves from 0.4 below the body's origin to 0.7 above it. Its ray is 0.6 long and
    // now ends 0.1 above the origin, so it cannot reach the runway.
    wheels[0]->transform().setLocalPosition({0, -0.2f + 0.9f, 2});  // folded up into the hull
    steps(100);
    EXPECT_FALSE(wheels[0]->isGrounded());
    // Exactly one enter event: the hull touches down and stays down, without bouncing off and
    // landing again.
    EXPECT_EQ(countOf("Plane collision enter Runway/Runway"), 1u);
    // forward.y is the sine of the pitch, so the bounds allow a nose-down angle between about 3
    // and 30 degrees.
    EXPECT_GT(plane->transform().forward().y, -0.5f);  // nosed over onto the hull, not through it
    EXPECT_LT(plane->transform().forward().y, -0.05f);
}

TEST_F(WheelTest, KinematicBodyIgnoresItsWheels) {
    build(1000);
    rb->setKinematic(true);
    plane->transform().setPosition({0, 0.85f, 0});  // springs would push it up
    steps(50);
    // Exact equality, because nothing may move a kinematic body, not even by rounding. The rays
    // could reach the runway from here, yet the wheels report no ground.
    EXPECT_EQ(plane->transform().position(), Vec3(0, 0.85f, 0));
    for (WheelCollider* w : wheels) EXPECT_FALSE(w->isGrounded());
}

}  // namespace
}  // namespace sky::test
