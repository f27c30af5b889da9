// Trigger and collision events: order, counts, what they carry, and sides that go away.
#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

// However the ball is moved, both sides must hear the same sequence. The last case checks that a
// body held kinematic for a while starts to report once it is released.
TEST_F(PhysicsTest, BodyPassingThroughATriggerGetsEnterStaysExitInOrder) {
    enum class How { Dynamic, KinematicMovedByTransform, StartsKinematic };
    for (How how : {How::Dynamic, How::KinematicMovedByTransform, How::StartsKinematic}) {
        SCOPED_TRACE(int(how));
        events.clear();
        GameObject& zone = object("Zone", {5, 0, 0});
        box(zone, {2, 2, 2}, true);
        record(zone);
        GameObject& ball = object("Ball", {0, 0, 0});
        sphere(ball, 0.5f);
        Rigidbody& rb = body(ball);
        rb.useGravity = false;
        record(ball);
        if (how == How::Dynamic) rb.setVelocity({5, 0, 0});
        if (how == How::KinematicMovedByTransform) {
            rb.setKinematic(true);
            ball.addComponent<Mover>().velocity = {5, 0, 0};
        }
        if (how == How::StartsKinematic) {
            rb.setKinematic(true);
            steps(10);
            ASSERT_EQ(ball.transform().position().x, 0);
            rb.setKinematic(false);
            // The velocity is set after the release because switching to kinematic clears it.
            rb.setVelocity({5, 0, 0});
        }
        steps(100);  // 10 m: well past the zone
        // Each string doubles as the format for the three event names, so it must hold exactly one
        // %s.
        for (const char* side : {"Ball trigger %s Zone", "Zone trigger %s Ball"}) {
            char enter[64], stay[64], exit[64];
            std::snprintf(enter, sizeof enter, side, "enter");
            std::snprintf(stay, sizeof stay, side, "stay");
            std::snprintf(exit, sizeof exit, side, "exit");
            EXPECT_EQ(countOf(enter), 1u) << side;
            EXPECT_EQ(countOf(exit), 1u) << side;
            // Overlapping while the centre is within 1.5 of the zone's: 3 m at 5 m/s.
            EXPECT_NEAR(double(countOf(stay)), 29, 1.5) << side;
            // No stay may come before the enter or after the exit.
            EXPECT_LT(firstOf(enter), firstOf(stay));
            EXPECT_LT(lastOf(stay), firstOf(exit));
        }
        engine().destroy(zone);
        engine().destroy(ball);
        steps(1);
    }
}

// The sphere sits on a child and the body on its parent. The body's object hears the child's
// contacts, while the post is told of the collider's own object, so it names Sensor and not Ball.
TEST_F(PhysicsTest, ATriggerCarriedByABodyMovesWithItAndReportsToTheBody) {
    GameObject& post = object("Post", {5, 0, 0});
    box(post, {1, 1, 1});
    record(post);
    GameObject& ball = object("Ball", {0, 0, 0});
    body(ball).useGravity = false;
    ball.getComponent<Rigidbody>()->setVelocity({5, 0, 0});
    record(ball);
    GameObject& sensor = object("Sensor", {0, 0, 0}, &ball);
    sphere(sensor, 1, true);
    steps(100);
    EXPECT_EQ(countOf("Ball trigger enter Post"), 1u);
    EXPECT_EQ(countOf("Post trigger enter Sensor"), 1u);
    EXPECT_EQ(countOf("Ball trigger exit Post"), 1u);
    // The post reaches 0.5 and the sphere 1, so they overlap within 1.5 on either side. That is 30
    // steps of 0.1 m, the first of which is the enter.
    EXPECT_NEAR(double(countOf("Ball trigger stay Post")), 29, 1.5);  // 3 m of overlap at 5 m/s
    // A trigger does not block: the ball covers the full 100 * 0.1 m straight through the solid
    // post.
    EXPECT_NEAR(sensor.transform().position().x, 10, 1e-3);
}

// Zone and post overlap fully and both record, but neither has a Rigidbody, so the pair raises
// nothing.
TEST_F(PhysicsTest, TriggersNeedABodyOnOneSide) {
    GameObject& zone = object("Zone", {0, 0, 0});
    box(zone, {2, 2, 2}, true);
    record(zone);
    GameObject& post = object("Post", {0, 0, 0});
    box(post, {1, 1, 1});
    record(post);
    steps(5);
    EXPECT_TRUE(events.empty());
}

TEST_F(PhysicsTest, ExitGoesOutWhenASideIsDisabledDeactivatedOrDestroyed) {
    enum class Gone { ColliderDisabled, ObjectDeactivated, ObjectDestroyed, BodyDisabled };
    for (Gone gone : {Gone::ColliderDisabled, Gone::ObjectDeactivated, Gone::ObjectDestroyed, Gone::BodyDisabled}) {
        SCOPED_TRACE(int(gone));
        events.clear();
        GameObject& zone = object("Zone", {0, 0, 0});
        box(zone, {4, 4, 4}, true);
        record(zone);
        GameObject& ball = object("Ball", {0, 0, 0});
        SphereCollider& c = sphere(ball, 0.5f);
        Rigidbody& rb = body(ball);
        rb.useGravity = false;
        record(ball);
        steps(3);
        ASSERT_EQ(countOf("Zone trigger enter Ball"), 1u);
        switch (gone) {
            case Gone::ColliderDisabled: c.setEnabled(false); break;
            case Gone::ObjectDeactivated: ball.setActive(false); break;
            case Gone::ObjectDestroyed: engine().destroy(ball); break;
            // Without its body the sphere is a static collider, and a pair of static colliders
            // raises no trigger events, so the contact ends although the shapes still overlap.
            case Gone::BodyDisabled: rb.setEnabled(false); break;
        }
        steps(3);
        EXPECT_EQ(countOf("Zone trigger exit Ball"), 1u);
        // Three steps gave one enter and two stays; the count must not have grown over the three
        // steps since.
        EXPECT_EQ(countOf("Zone trigger stay Ball"), 2u);  // none after the exit
        // The ball's own recorder still hears the exit when only its collider or body went away.
        bool ballHears = gone == Gone::ColliderDisabled || gone == Gone::BodyDisabled;
        EXPECT_EQ(countOf("Ball trigger exit Zone"), ballHears ? 1u : 0u);
        // A ball destroyed above must not be touched again through this reference. Exits caused by
        // this cleanup are dropped by the clear at the top of the next round.
        if (gone != Gone::ObjectDestroyed) engine().destroy(ball);
        engine().destroy(zone);
        steps(1);
    }
}

// Destroys whatever trigger it enters, as a ring pickup does.
class Collector : public Component {
public:
    int entered = 0, exited = 0;
    void onTriggerEnter(Collider& other) override {
        ++entered;
        // This runs while contacts are being delivered, and other is not used after the call.
        engine().destroy(other.gameObject());
    }
    void onTriggerExit(Collider&) override { ++exited; }
};

TEST_F(PhysicsTest, DestroyingTheOtherSideInsideAHookIsSafe) {
    for (int i = 0; i < 3; ++i) {
        // Shifted by at most 0.2 m, all three rings overlap the sphere from the first step, so a
        // ring is destroyed while the others still have events due. Each destroyed ring must still
        // produce its exit.
        GameObject& ring = object("Ring" + std::to_string(i), {float(i) * 0.1f, 0, 0});
        box(ring, {2, 2, 2}, true);
    }
    GameObject& plane = object("Plane", {0, 0, 0});
    sphere(plane, 0.5f);
    body(plane).useGravity = false;
    auto& collector = plane.addComponent<Collector>();
    steps(5);
    EXPECT_EQ(collector.entered, 3);
    EXPECT_EQ(collector.exited, 3);
    EXPECT_EQ(engine().find("Ring0"), nullptr);
}

TEST_F(PhysicsTest, CollisionEventsCarryTheOtherObjectsTagAndImpact) {
    GameObject& ground = object("Ground", {0, -0.5f, 0});
    ground.setTag("Runway");
    box(ground, {20, 1, 20});
    auto& groundLog = record(ground);
    GameObject& crate = object("Crate", {0, 2, 0});
    crate.setTag("Plane");
    box(crate, {1, 1, 1});
    Rigidbody& rb = body(crate);
    auto& crateLog = record(crate);
    steps(60);
    EXPECT_EQ(countOf("Crate collision enter Ground/Runway"), 1u);
    EXPECT_EQ(countOf("Ground collision enter Crate/Plane"), 1u);
    // The fall takes about 28 of the 60 steps, which leaves some 30 for stays. One enter and no
    // exit mean that resting contact does not flicker.
    EXPECT_GT(countOf("Crate collision stay Ground/Runway"), 10u);
    EXPECT_EQ(countOf("Crate collision exit Ground/Runway"), 0u);
    ASSERT_LT(firstOf("Crate collision enter Ground/Runway"), events.size());
    // The crate fell 1.5 m: about 5.4 m/s at the impact, downwards relative to the ground.
    std::vector<std::string> before = events;
    events.clear();
    // The teleport lifts the crate's bottom to 4.5, which ends the contact without any bounce.
    // Velocity survives a teleport, so it is zeroed for the second drop to start from rest.
    crate.transform().setPosition({0, 5, 0});
    rb.setVelocity({0, 0, 0});
    steps(2);
    EXPECT_EQ(countOf("Crate collision exit Ground/Runway"), 1u);
    EXPECT_EQ(countOf("Ground collision exit Crate/Plane"), 1u);
    // An exit still carries the object on the other side, seen from each listener.
    EXPECT_EQ(crateLog.last.gameObject.get(), &ground);
    EXPECT_EQ(groundLog.last.gameObject.get(), &crate);
    events.clear();
    // A fall of 4.5 m takes about 48 steps, two of which have already run, so the crate lands with
    // roughly a dozen to spare.
    steps(60);
    ASSERT_EQ(countOf("Crate collision enter Ground/Runway"), 1u);
    size_t at = firstOf("Crate collision enter Ground/Runway");
    (void)at;
    // For the crate the normal points up, from the ground towards itself, and the point lies on
    // the ground's top at y = 0.
    EXPECT_NEAR(crateLog.last.normal.y, 1, 0.01f);
    EXPECT_NEAR(crateLog.last.point.y, 0, 0.1f);
}

// Records the relative velocity of the first collision it hears.
class ImpactProbe : public Component {
public:
    Vec3 impact{0};
    bool heard = false;
    void onCollisionEnter(const Collision& c) override {
        // Later hits are ignored, since a bounce would replace the impact with a slower one.
        if (!heard) impact = c.relativeVelocity;
        heard = true;
    }
};

TEST_F(PhysicsTest, RelativeVelocityIsTheImpactSpeed) {
    GameObject& ground = object("Ground", {0, -0.5f, 0});
    box(ground, {20, 1, 20});
    auto& groundProbe = ground.addComponent<ImpactProbe>();
    GameObject& crate = object("Crate", {0, 5.5f, 0});
    box(crate, {1, 1, 1});
    body(crate);
    auto& crateProbe = crate.addComponent<ImpactProbe>();
    steps(100);
    ASSERT_TRUE(crateProbe.heard);
    float expected = std::sqrt(2 * Physics::kGravity * 5.0f);  // 5 m fall
    // Each side gets its own velocity minus the other's, so the crate reads about -9.9 m/s and the
    // ground +9.9. The value must be taken before the contact is resolved, when the speed is still
    // there. One step of gravity is about 0.2 m/s, which the bound of 0.3 allows for.
    EXPECT_NEAR(crateProbe.impact.y, -expected, 0.3f);
    EXPECT_NEAR(groundProbe.impact.y, expected, 0.3f);
}

TEST_F(PhysicsTest, DisabledComponentsHearNoContacts) {
    GameObject& zone = object("Zone", {0, 0, 0});
    box(zone, {4, 4, 4}, true);
    // This is the only recorder in the scene, so an empty log means the disabled component was
    // skipped although the ball overlaps the zone.
    record(zone).setEnabled(false);
    GameObject& ball = object("Ball", {0, 0, 0});
    sphere(ball, 0.5f);
    body(ball).useGravity = false;
    steps(3);
    EXPECT_TRUE(events.empty());
}

TEST_F(PhysicsTest, KinematicBodiesRaiseCollisionsOnlyAgainstDynamicOnes) {
    GameObject& pad = object("Pad", {0, 0, 0});
    box(pad, {4, 1, 4});
    body(pad).setKinematic(true);
    record(pad);
    GameObject& wall = object("Wall", {0, 0, 0});  // static, overlapping the pad
    box(wall, {1, 3, 1});
    // The crate spans x from 1 to 2 and the wall ends at 0.5, so it falls 0.5 m onto the pad
    // without touching the wall. Only the pad records, so any mention of Wall would come from the
    // kinematic and static pair.
    GameObject& crate = object("Crate", {1.5f, 1.5f, 0});
    box(crate, {1, 1, 1});
    body(crate);
    steps(30);
    EXPECT_EQ(countOf("Pad collision enter Crate/Untagged"), 1u);
    for (const std::string& e : events) EXPECT_EQ(e.find("Wall"), std::string::npos) << e;
}

}  // namespace
}  // namespace sky::test
