// Values from outside that float cannot hold (1e39 is already infinite as a float) or that are
// NaN: the body stays finite, and so does every reading taken from it.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A vector is finite only if all of its components are, because one NaN would spread through later
// arithmetic.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(Quat q) { return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }

TEST_F(PhysicsTest, ValuesBeyondFloatNeverTurnTheBodyIntoNaN) {
    struct Case {
        const char* name;
        std::function<void(Rigidbody&)> setUp;     // once
        std::function<void(Rigidbody&)> perStep;   // before every step
    };
    auto none = [](Rigidbody&) {};
    // Each entry gives a name, the one-time action and the action repeated per step. Some inputs
    // are finite and only fail when combined: 3e38 fits in a float but twice that does not,
    // opposite infinities add up to NaN, and the inverse of 1e-45 overflows.
    const Case cases[] = {
        {"force of 1e39", none, [](Rigidbody& rb) { rb.addForce(Vec3(float(1e39), 0, 0)); }},
        {"two forces of 3e38", none, [](Rigidbody& rb) { rb.addForce(Vec3(3e38f, 0, 0)); rb.addForce(Vec3(3e38f, 0, 0)); }},
        {"opposite infinite forces", none, [](Rigidbody& rb) { rb.addForce(Vec3(kInf, 0, 0)); rb.addForce(Vec3(-kInf, 0, 0)); }},
        {"NaN force", none, [](Rigidbody& rb) { rb.addForce(Vec3(kNan, 1, 0)); }},
        {"infinite torque", none, [](Rigidbody& rb) { rb.addTorque(Vec3(0, kInf, kInf)); }},
        {"force at an infinite point", none, [](Rigidbody& rb) { rb.addForceAtPosition(Vec3(0, 1e30f, 0), Vec3(kInf, 0, 0)); }},
        {"infinite velocity", [](Rigidbody& rb) { rb.setVelocity(Vec3(kInf, -kInf, 0)); }, none},
        {"NaN angular velocity", [](Rigidbody& rb) { rb.setAngularVelocity(Vec3(kNan, 0, 0)); }, none},
        {"infinite mass", [](Rigidbody& rb) { rb.mass = kInf; }, [](Rigidbody& rb) { rb.addForce(Vec3(0, 100, 0)); }},
        {"NaN mass", [](Rigidbody& rb) { rb.mass = kNan; }, none},
        {"tiny mass, big force", [](Rigidbody& rb) { rb.mass = 1e-45f; }, [](Rigidbody& rb) { rb.addForce(Vec3(1e30f, 0, 0)); }},
        {"infinite drag", [](Rigidbody& rb) { rb.drag = kInf; rb.angularDrag = kInf; }, none},
        {"NaN drag", [](Rigidbody& rb) { rb.drag = kNan; rb.angularDrag = kNan; }, none},
        {"moved to NaN", none, [](Rigidbody& rb) { rb.setPosition(Vec3(kNan, 0, 0)); }},
        {"moved to infinity", none, [](Rigidbody& rb) { rb.setPosition(Vec3(0, kInf, 0)); }},
        {"turned by a NaN rotation", none, [](Rigidbody& rb) { rb.setRotation(Quat(kNan, 0, 0, 0)); }},
    };
    GameObject& ground = object("Ground", {0, -1, 0});
    box(ground, {1000, 2, 1000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject& plane = object("Plane", {0, 5, 0});
        box(plane, {2, 1, 4});
        Rigidbody& rb = body(plane, 100);
        // One ordinary step runs first, so the bad value reaches a body that is already being
        // simulated, not one still being set up.
        steps(1);
        c.setUp(rb);
        // Repeating the input for 30 steps also catches a value that builds up or reaches position
        // from velocity later. The readings are checked after each step, so a failure names the
        // first bad one.
        for (int i = 0; i < 30; ++i) {
            c.perStep(rb);
            steps(1);
            ASSERT_TRUE(finite(plane.transform().position())) << "step " << i;
            ASSERT_TRUE(finite(plane.transform().rotation())) << "step " << i;
            ASSERT_TRUE(finite(rb.velocity())) << "step " << i;
            ASSERT_TRUE(finite(rb.angularVelocity())) << "step " << i;
        }
        // The altitude reading the HUD takes stays a number.
        RaycastHit hit;
        Vec3 p = plane.transform().position();
        // A miss is accepted, because an extreme force may have carried the plane beyond the
        // ground, which ends 500 from its centre. Only a reported hit has to carry a finite
        // distance.
        if (physics().raycast(p, Vec3(0, -1, 0), hit)) {
            EXPECT_TRUE(std::isfinite(hit.distance));
        }
        // Each case gets a new body, so a bad mass, drag or velocity from one case cannot
        // influence the next.
        engine().destroy(plane);
        steps(1);
    }
}

}  // namespace
}  // namespace sky::test
