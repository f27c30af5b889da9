// Rigid bodies: integration, drag, kinematic holding, teleports and compounds.
#include <cmath>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

TEST_F(PhysicsTest, FreeFallMatchesTheAnalyticFallOverOneSecond) {
    GameObject& ball = object("Ball", {0, 100, 0});
    // No velocity or force is set, so gravity alone moves the ball; the two checks on x and y then
    // cover direction as well as distance.
    Rigidbody& rb = body(ball);
    steps(50);
    double t = engine().clock().fixedTime;
    ASSERT_NEAR(t, 1.0, 1e-9);
    float expected = 0.5f * Physics::kGravity * float(t * t);
    // The 1% bound rules out a first-order step. Moving by the already updated velocity would
    // cover 0.02 * 0.02 * 1275 = 0.51 g after 50 steps, and moving by the old one 0.49 g, both 2%
    // away from 0.5 g.
    EXPECT_NEAR(100 - ball.transform().position().y, expected, expected * 0.01f);
    EXPECT_NEAR(rb.velocity().y, -Physics::kGravity * t, Physics::kGravity * 0.01f);
    EXPECT_NEAR(ball.transform().position().x, 0, 1e-6);
}

TEST_F(PhysicsTest, ABodyUnderAMovedParentFallsInWorldSpace) {
    GameObject& holder = object("Holder", {10, 0, 0});
    // The parent's turn and its scale of 2 would tilt or double a fall written straight into local
    // coordinates, so the world position has to be converted on the way in and out.
    holder.transform().setEulerAngles({0, 90, 30});
    holder.transform().setLocalScale({2, 2, 2});
    GameObject& ball = object("Ball", {10, 100, 5}, &holder);
    body(ball);
    steps(50);
    Vec3 p = ball.transform().position();
    EXPECT_NEAR(p.x, 10, 1e-3);
    EXPECT_NEAR(p.z, 5, 1e-3);
    EXPECT_NEAR(100 - p.y, 0.5f * Physics::kGravity, 0.05f);
    holder.transform().setPosition({20, 0, 0});  // moving the parent carries the body along
    steps(1);
    EXPECT_NEAR(ball.transform().position().x, 20, 1e-3);
}

TEST_F(PhysicsTest, GravityOffLeavesTheBodyFloating) {
    GameObject& ball = object("Ball", {0, 10, 0});
    body(ball).useGravity = false;
    steps(50);
    EXPECT_FLOAT_EQ(ball.transform().position().y, 10);
}

// Each step divides velocity by 1 + drag * 0.02. At drag 100 that is 3, while the subtracting form
// v * (1 - drag * 0.02) would give -v and flip the sign each step. The strict decrease also
// forbids snapping small speeds to zero: after 40 steps at drag 100, x is still about 8e-19.
TEST_F(PhysicsTest, DragDividesVelocityEveryStepAndStaysStable) {
    struct Case {
        float drag;
        int steps;
    };
    for (Case c : {Case{0.5f, 200}, Case{5, 100}, Case{100, 40}}) {
        SCOPED_TRACE(c.drag);
        GameObject& o = object("Body", {0, 0, 0});
        Rigidbody& rb = body(o);
        rb.useGravity = false;
        rb.drag = c.drag;
        rb.angularDrag = c.drag;
        rb.setVelocity({10, 0, -4});
        rb.setAngularVelocity({0, 2, 0});
        float previous = 10;
        for (int i = 0; i < c.steps; ++i) {
            steps(1);
            float vx = rb.velocity().x;
            ASSERT_TRUE(std::isfinite(vx));
            ASSERT_GT(vx, 0) << "sign flipped at step " << i;
            ASSERT_LT(vx, previous);
            previous = vx;
        }
        double factor = std::pow(1.0 + c.drag * 0.02, -c.steps);
        EXPECT_NEAR(rb.velocity().x, 10 * factor, 10 * factor * 1e-3);
        EXPECT_NEAR(rb.velocity().z, -4 * factor, 4 * factor * 1e-3);
        EXPECT_NEAR(rb.angularVelocity().y, 2 * factor, 2 * factor * 1e-3);
        // The old body is removed and a step run before the next case puts another one at the same
        // origin.
        engine().destroy(o);
        steps(1);
    }
}

TEST_F(PhysicsTest, DragOfOneHundredSettlesOnTerminalSpeedWithoutOscillation) {
    GameObject& o = object("Body", {0, 1000, 0});
    Rigidbody& rb = body(o);
    rb.drag = 100;
    for (int i = 0; i < 100; ++i) {
        steps(1);
        // The speed has to close in from one side: g / 150 after the first step, g / 112.5 after
        // the second, with the gap to g / 100 shrinking to a third each time. A positive value
        // would mean drag had overshot.
        ASSERT_LT(rb.velocity().y, 0);
        ASSERT_GT(rb.velocity().y, -1);
    }
    // v = (v + g dt) / (1 + drag dt) has its fixed point at g / drag.
    EXPECT_NEAR(rb.velocity().y, -Physics::kGravity / 100, 1e-3);
}

TEST_F(PhysicsTest, ForcesAndTorquesAreSummedOverOneStepThenCleared) {
    GameObject& o = object("Body", {0, 0, 0});
    Rigidbody& rb = body(o, 2);
    rb.useGravity = false;
    rb.addForce({3, 0, 0});
    rb.addForce({1, 0, 0});
    steps(1);
    // Both forces count in the same step: 3 + 1 = 4 on a mass of 2 gives 2 m/s², times 0.02 s is
    // 0.04 m/s.
    EXPECT_NEAR(rb.velocity().x, 4 / 2.0f * 0.02f, 1e-6);
    steps(5);
    EXPECT_NEAR(rb.velocity().x, 0.04f, 1e-6);  // no force since

    rb.addTorque({0, 1, 0});
    steps(1);
    // Just the axis and sign are checked, because the size of the spin depends on an inertia this
    // test does not fix.
    EXPECT_GT(rb.angularVelocity().y, 0);
    EXPECT_NEAR(rb.angularVelocity().x, 0, 1e-6);
}

TEST_F(PhysicsTest, KinematicBodyHoldsItsPlaceUnderForcesAndGravity) {
    GameObject& ground = object("Ground", {0, -0.5f, 0});
    box(ground, {20, 1, 20});
    record(ground);
    GameObject& zone = object("Zone", {0, 0.5f, 0});
    box(zone, {2, 2, 2}, true);
    // The crate's bottom is at -0.05, so a contact solver that treated it as dynamic would push it
    // up. The position check below is exact for that reason.
    GameObject& crate = object("Crate", {0, 0.45f, 0});  // sunk into the ground a little
    box(crate, {1, 1, 1});
    Rigidbody& rb = body(crate);
    rb.setKinematic(true);
    record(crate);
    for (int i = 0; i < 50; ++i) {
        rb.addForce({100, 100, 0});
        rb.addTorque({5, 0, 0});
        steps(1);
    }
    EXPECT_EQ(crate.transform().position(), Vec3(0, 0.45f, 0));
    EXPECT_EQ(rb.velocity(), Vec3(0));
    EXPECT_EQ(countOf("Crate trigger enter Zone"), 1u);
    // The crate overlaps the zone from the start, so the first of the 50 steps gives the enter and
    // the other 49 a stay each. Triggers still report for a kinematic body, whereas its overlap
    // with the static ground must raise no collision on either side.
    EXPECT_EQ(countOf("Crate trigger stay Zone"), 49u);
    for (const std::string& e : events) EXPECT_EQ(e.find("collision"), std::string::npos) << e;
}

TEST_F(PhysicsTest, SwitchingKinematicTakesEffectAtOnce) {
    GameObject& o = object("Body", {0, 10, 0});
    Rigidbody& rb = body(o);
    steps(10);
    ASSERT_LT(rb.velocity().y, -1);
    rb.setKinematic(true);
    // Read without a step in between: the switch itself clears the velocity, which was about -2
    // m/s after 0.2 s of falling.
    EXPECT_EQ(rb.velocity(), Vec3(0));  // frozen at once
    Vec3 held = o.transform().position();
    steps(10);
    EXPECT_EQ(o.transform().position(), held);
    rb.setKinematic(false);
    steps(1);
    EXPECT_LT(o.transform().position().y, held.y);
}

TEST_F(PhysicsTest, SettingTheTransformTeleportsAndKeepsVelocity) {
    GameObject& o = object("Body", {0, 0, 0});
    Rigidbody& rb = body(o);
    rb.useGravity = false;
    rb.setVelocity({5, 0, 0});
    steps(10);
    // The body is at x = 1 here. If the jump were taken for motion, 99 m in one step would read as
    // 4950 m/s; instead the step starts from the new place and adds its usual 0.1 m.
    o.transform().setPosition({100, 50, 0});
    steps(1);
    EXPECT_NEAR(o.transform().position().x, 100 + 5 * 0.02f, 1e-4);
    EXPECT_NEAR(o.transform().position().y, 50, 1e-4);
    EXPECT_NEAR(rb.velocity().x, 5, 1e-5);
    // Drawing between the teleport and the next step shows no smear across the jump.
    EXPECT_NEAR(rb.interpolatedPosition(0).x, 100, 1e-4);
}

TEST_F(PhysicsTest, InterpolationRunsBetweenTheLastTwoSteps) {
    GameObject& o = object("Body", {0, 0, 0});
    Rigidbody& rb = body(o);
    rb.useGravity = false;
    rb.setVelocity({1, 0, 0});
    steps(3);
    Vec3 now = o.transform().position();
    EXPECT_NEAR(rb.interpolatedPosition(1).x, now.x, 1e-6);
    // At 1 m/s a step covers 0.02 m, so after three steps the blend runs from 0.04 at 0 to 0.06 at
    // 1.
    EXPECT_NEAR(rb.interpolatedPosition(0).x, now.x - 0.02f, 1e-5);
    EXPECT_NEAR(rb.interpolatedPosition(0.5f).x, now.x - 0.01f, 1e-5);
}

TEST_F(PhysicsTest, ChildCollidersFormOneCompoundBody) {
    GameObject& ground = object("Ground", {0, -0.5f, 0});
    box(ground, {20, 1, 20});
    GameObject& plane = object("Plane", {0, 3, 0});
    Rigidbody& rb = body(plane);
    GameObject& wing = object("Wing", {0, 3, 0}, &plane);
    box(wing, {4, 0.2f, 1});
    GameObject& keel = object("Keel", {0, 2, 0}, &plane);  // hangs 1 below the body's origin
    box(keel, {1, 1, 1});
    // Three seconds leave time to settle after a fall of 1.5 m. If the keel were left out of the
    // compound, the plane would come to rest on the wing with its origin near 0.1.
    steps(150);
    // Resting on the keel: its bottom (1.5 below the origin) on the ground.
    EXPECT_NEAR(plane.transform().position().y, 1.5f, 0.05f);
    EXPECT_NEAR(keel.transform().position().y, 0.5f, 0.05f);
    EXPECT_LT(glm::length(rb.velocity()), 0.05f);

    RaycastHit hit;
    // At x = 1.8 the ray is past the keel, which reaches 0.5, but still within the wing, which
    // reaches 2. The hit names the child that owns the collider, while its rigidbody is the one on
    // the parent.
    ASSERT_TRUE(physics().raycast({1.8f, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.gameObject.get(), &wing);
    EXPECT_EQ(hit.rigidbody, &rb);
    EXPECT_EQ(hit.collider->attachedRigidbody(), &rb);
}

TEST_F(PhysicsTest, ColliderFieldChangesRebuildTheShape) {
    GameObject& ground = object("Ground", {0, 0, 0});
    BoxCollider& c = box(ground, {10, 1, 10});
    RaycastHit hit;
    // The test runs no step before this ray, so a new collider has to be visible to queries
    // straight away. The later changes are plain field writes and are looked for after a step: the
    // top goes from 0.5 to 4 / 2 = 2, then to 1 + 2 = 3.
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-3);
    c.size = {10, 4, 10};
    steps(1);
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 2, 1e-3);
    c.center = {0, 1, 0};
    steps(1);
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 3, 1e-3);
}

TEST_F(PhysicsTest, NonPositiveMassIsReportedAndReplaced) {
    GameObject& o = object("Heavy", {0, 0, 0});
    body(o, 0);
    steps(2);
    EXPECT_TRUE(world.log.contains("physics: Rigidbody on /Heavy has mass 0.000000; using 1"));
    EXPECT_LT(o.transform().position().y, 0);  // still falls like a body of mass 1
}

// A dive that covers far more than the body's size in a step: the swept stop keeps the body's
// shapes, wherever they sit from its origin, above a thin floor, and the speed into the floor
// is gone from the step it stops.
TEST_F(PhysicsTest, ALongStepStopsAtTheFloorWithTheShapesOffItsOrigin) {
    // At 8 m a step the box's centre would pass 8 then 0 with no offset, 3 then -5 with -5, and 5
    // then -3 with 5. In the last two it would jump clean over the floor, so an overlap test at
    // the end of the step would miss it.
    for (float offset : {0.0f, -5.0f, 5.0f}) {
        SCOPED_TRACE(offset);
        world.loadJson(R"({ "scene": "Dive", "objects": [] })");
        GameObject& floor = object("Floor", Vec3(0, 0, 0));
        box(floor, Vec3(200, 0.2f, 200));
        GameObject& diver = object("Diver", Vec3(0, 40, 0));
        box(diver, Vec3(2, 2, 2)).center = Vec3(0, offset, 0);
        Rigidbody& rb = body(diver);
        rb.useGravity = false;
        rb.setVelocity(Vec3(0, -400, 0));  // 8 m a step
        bool stopped = false;
        for (int i = 0; i < 20; ++i) {
            steps(1);
            float centre = diver.transform().position().y + offset;
            ASSERT_GE(centre, 0.1f) << "step " << i << ": the body's box went through the floor";
            // Resting on the floor puts the centre near 1.1, and no free step lands between 0.1
            // and 2, so this is first true on the step that stops the dive. The speed is checked
            // on that step alone.
            if (!stopped && centre < 2) {
                stopped = true;
                EXPECT_GT(rb.velocity().y, -1.0f) << "still diving after the stop";
            }
        }
        EXPECT_TRUE(stopped);
    }
}

}  // namespace
}  // namespace sky::test
