// Wheel colliders: raycast suspension, rolling and side friction, motor and brake.
#include "platform/physics/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/world_internal.h"

namespace sky::physics_detail {

struct World::WheelContact {
    // One direction of a wheel contact: the lever it has on the body and how the body spins in
    // answer to a unit impulse along it.
    struct Axis {
        Vec3 dir{0}, lever{0}, spin{0};
        float mass = 0;
    };
    WheelCollider* wheel;
    Vec3 arm;
    Axis normal, side, forward;
    float compression;
    float softMass, softness, bias;
    float drive, resist, sideGrip, forwardGrip;
    float load = 0, sideImpulse = 0, hold = 0, forwardImpulse = 0;
};

namespace {

constexpr int kPasses = 10;

// The body's inverse inertia in world axes, applied to a torque or an angular impulse.
struct InvInertia {
    btMatrix3x3 inv;
    Vec3 operator()(Vec3 t) const { return vec(inv * bt(t)); }
};

}  // namespace

// A wheel's contact from its ray's hit: the three directions it acts in, the suspension as a
// soft constraint, and the limits of its drive, brake and grip over the step.
World::WheelContact World::wheelContact(WheelCollider* w, const RaycastHit& hit, float length, const Rigidbody& rb,
                                        float mass, const btMatrix3x3& inv, float dt) {
    using Axis = WheelContact::Axis;
    const InvInertia invInertia{inv};
    Quat q = w->transform().rotation();
    WheelContact c{};
    c.wheel = w;
    c.arm = hit.point - rb.position();
    c.compression = length - hit.distance;
    auto axis = [&](Vec3 dir) {
        Axis x;
        x.dir = dir;
        x.lever = glm::cross(c.arm, dir);
        x.spin = invInertia(x.lever);
        x.mass = 1 / (1 / mass + glm::dot(x.lever, x.spin));
        return x;
    };
    Vec3 n = hit.normal;
    Vec3 ahead = q * Vec3(0, 0, 1);
    ahead -= n * glm::dot(ahead, n);
    c.normal = axis(n);
    if (glm::dot(ahead, ahead) > 1e-8f) {
        ahead = glm::normalize(ahead);
        c.forward = axis(ahead);
        c.side = axis(glm::cross(n, ahead));
    }
    float k = std::max(0.0f, w->spring), d = std::max(0.0f, w->damper);
    if (k + d > 0) {
        c.softness = 1 / (dt * (d + dt * k));
        c.bias = -(dt * k / (d + dt * k)) * c.compression / dt;
        c.softMass = 1 / (1 / c.normal.mass + c.softness);
    }
    float radius = std::max(w->radius, 0.01f);
    c.drive = w->motorTorque / radius * dt;
    c.resist = std::max(0.0f, w->brakeTorque) / radius * dt;
    c.sideGrip = std::max(0.0f, w->sideFriction);
    c.forwardGrip = std::max(0.0f, w->forwardFriction);
    return c;
}

// The impulses of all the body's contacts, a few passes over them against the velocity the
// body would have at the end of the step: load first, then side grip, then rolling, brake and
// drive within the traction the load gives.
void World::solveWheels(std::vector<WheelContact>& contacts, const Rigidbody& rb, float mass,
                        const btMatrix3x3& inv, float dt) {
    using Axis = WheelContact::Axis;
    const InvInertia invInertia{inv};
    Vec3 gravity = rb.useGravity ? Vec3(0, -Physics::kGravity, 0) : Vec3(0);
    Vec3 v = rb.velocity_ + (gravity + rb.force_ / mass) * dt;
    Vec3 spin = rb.angularVelocity_ + invInertia(rb.torque_) * dt;
    float invMass = 1 / mass;
    auto speed = [&](const Axis& x) { return glm::dot(v, x.dir) + glm::dot(spin, x.lever); };
    auto push = [&](const Axis& x, float impulse) {
        v += x.dir * (impulse * invMass);
        spin += x.spin * impulse;
    };
    for (int pass = 0; pass < kPasses; ++pass) {
        for (WheelContact& c : contacts) {
            if (c.softMass > 0) {
                float load = std::max(0.0f, c.load - c.softMass * (speed(c.normal) + c.bias + c.softness * c.load));
                push(c.normal, load - c.load);
                c.load = load;
            }
            if (c.forward.mass == 0) continue;
            float grip = c.sideGrip * c.load;
            float side = std::clamp(c.sideImpulse - c.side.mass * speed(c.side), -grip, grip);
            push(c.side, side - c.sideImpulse);
            c.sideImpulse = side;

            float resist = c.resist + kRollingResistance * c.load;
            c.hold = std::clamp(c.hold - c.forward.mass * speed(c.forward), -resist, resist);
            float traction = c.forwardGrip * c.load;
            float forward = std::clamp(c.drive + c.hold, -traction, traction);
            push(c.forward, forward - c.forwardImpulse);
            c.forwardImpulse = forward;
        }
    }
}

// The impulses found become forces at the contact points; the wheels learn their contact.
void World::applyWheelForces(const std::vector<WheelContact>& contacts, Rigidbody& rb, float dt) {
    for (const WheelContact& c : contacts) {
        Vec3 force = (c.normal.dir * c.load + c.side.dir * c.sideImpulse + c.forward.dir * c.forwardImpulse) / dt;
        rb.force_ += force;
        rb.torque_ += glm::cross(c.arm, force);
        WheelCollider& w = *c.wheel;
        w.grounded_ = true;
        w.contactPoint_ = rb.position() + c.arm;
        w.contactNormal_ = c.normal.dir;
        w.compression_ = std::min(c.compression, std::max(0.0f, w.suspensionDistance));
        float vf = glm::dot(rb.velocity_ + glm::cross(rb.angularVelocity_, c.arm), c.forward.dir);
        w.rpm_ = vf / (2 * 3.14159265f * std::max(w.radius, 0.01f)) * 60;
    }
}

// Wheels act through impulses solved together per body, a few passes over its wheels, so that
// the three contacts of a parked plane agree instead of fighting. The suspension is a soft
// constraint (an implicit spring and damper), stable for stiff springs on light bodies. The
// impulses found become forces at the contact points for the step's integration.
void World::applyWheels(double dtd) {
    const float dt = static_cast<float>(dtd);
    std::vector<WheelContact> contacts;
    for (WheelCollider* w : wheels_) {
        w->grounded_ = false;
        w->compression_ = 0;
        w->rpm_ = 0;
    }
    for (auto& b : bodies_) {
        Rigidbody& rb = *b->rb;
        b->groundedWheels = 0;
        if (!b->rigid || rb.kinematic_) continue;
        float mass = rb.mass > 0 ? rb.mass : 1;
        btMatrix3x3 invInertia = b->rigid->getInvInertiaTensorWorld();
        contacts.clear();
        for (WheelCollider* w : wheels_) {
            if (w->attached_ != &rb) continue;
            if (!w->gameObject().activeInHierarchy()) continue;
            float length = std::max(0.0f, w->suspensionDistance) + std::max(0.0f, w->radius);
            if (!(length > 0)) continue;
            const Transform& t = w->transform();
            RaycastHit hit;
            if (!raycast(t.position(), t.rotation() * Vec3(0, -1, 0), hit, length, kDefaultRaycastLayers, false, &rb))
                continue;
            contacts.push_back(wheelContact(w, hit, length, rb, mass, invInertia, dt));
        }
        b->groundedWheels = static_cast<int>(contacts.size());
        if (contacts.empty()) continue;
        solveWheels(contacts, rb, mass, invInertia, dt);
        applyWheelForces(contacts, rb, dt);
    }
}

}  // namespace sky::physics_detail
