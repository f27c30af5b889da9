// A test world with the physics types registered, helpers to build bodies and colliders, and a
// component that records every contact hook it hears.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/register.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"
#include "tests/support/test_world.h"

namespace sky::test {

// Moves a kinematic body by its transform every step, through solids as well.
class Mover : public Component {
public:
    // In units per second, not per step: fixedUpdate multiplies it by the fixed step, so 5 at a
    // step of 0.02 s moves the object by 0.1.
    Vec3 velocity{0};
    void fixedUpdate() override { transform().translate(velocity * float(engine().clock().fixedDeltaTime)); }
};

// Lines like "Ball trigger enter Zone" or "Ball collision stay Ground/Runway".
class ContactRecorder : public Component {
public:
    // Not owned, and both add and collision write through it unchecked, so it has to be set before
    // the first contact hook runs. PhysicsTest::record points it at the fixture's list.
    std::vector<std::string>* out = nullptr;
    // A copy of the latest enter, stay or exit collision, whichever came last. Trigger hooks leave
    // it as it was.
    Collision last;

    void onTriggerEnter(Collider& c) override { add("trigger enter", c.gameObject()); }
    void onTriggerStay(Collider& c) override { add("trigger stay", c.gameObject()); }
    void onTriggerExit(Collider& c) override { add("trigger exit", c.gameObject()); }
    void onCollisionEnter(const Collision& c) override { collision("collision enter", c); }
    void onCollisionStay(const Collision& c) override { collision("collision stay", c); }
    void onCollisionExit(const Collision& c) override { collision("collision exit", c); }

private:
    void add(const std::string& what, const GameObject& other) {
        out->push_back(gameObject().name() + " " + what + " " + other.name());
    }
    void collision(const std::string& what, const Collision& c) {
        last = c;
        // The other object can be null here, and the line then ends in "?" in place of its name
        // and tag.
        GameObject* other = c.gameObject.get();
        out->push_back(gameObject().name() + " " + what + " " + (other ? other->name() + "/" + other->tag() : "?"));
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    PhysicsTest() {
        // Comes before a test body runs, so the box, sphere and body helpers find the physics
        // types registered.
        registerPhysics(world.engine().registry());
        world.frameDt = 0.02;  // one fixed step per frame
    }

    Engine& engine() { return world.engine(); }
    Physics& physics() { return engine().service<Physics>(); }

    GameObject& object(const std::string& name, Vec3 position, GameObject* parent = nullptr) {
        GameObject& o = engine().createObject(name, parent);
        o.transform().setPosition(position);
        return o;
    }
    BoxCollider& box(GameObject& o, Vec3 size, bool trigger = false) {
        auto& c = o.addComponent<BoxCollider>();
        c.size = size;
        c.isTrigger = trigger;
        return c;
    }
    SphereCollider& sphere(GameObject& o, float radius, bool trigger = false) {
        auto& c = o.addComponent<SphereCollider>();
        c.radius = radius;
        c.isTrigger = trigger;
        return c;
    }
    Rigidbody& body(GameObject& o, float mass = 1) {
        auto& rb = o.addComponent<Rigidbody>();
        rb.mass = mass;
        return rb;
    }
    ContactRecorder& record(GameObject& o) {
        auto& r = o.addComponent<ContactRecorder>();
        // Recorders made here share one list, so a test can compare the order of hooks across
        // different objects.
        r.out = &events;
        return r;
    }
    void steps(int n) { world.runFrames(n); }

    size_t countOf(const std::string& line) const { return std::count(events.begin(), events.end(), line); }
    // Gives events.size() for a line that never came, which compares as later than any recorded
    // one. A test of order therefore needs countOf as well, to know that the line exists.
    size_t firstOf(const std::string& line) const {
        return std::find(events.begin(), events.end(), line) - events.begin();
    }
    size_t lastOf(const std::string& line) const {
        // The test reads i before lowering it, so three events are visited as 2, 1, 0 and the
        // unsigned index never goes below zero inside the loop. A missing line gives
        // events.size(), as in firstOf.
        for (size_t i = events.size(); i-- > 0;)
            if (events[i] == line) return i;
        return events.size();
    }

    TestWorld world;
    std::vector<std::string> events;
};

}  // namespace sky::test
