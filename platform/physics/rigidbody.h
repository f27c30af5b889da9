// Rigidbody: a simulated body on the object; its shapes are the colliders on the object and its
// children. Velocities and forces live here between steps; the Physics service simulates them.
#pragma once

#include "platform/core/object.h"

namespace sky {

namespace physics_detail {
class World;
struct Body;
}  // namespace physics_detail

class Rigidbody : public Component {
public:
    Rigidbody() = default;
    ~Rigidbody() override;

    float mass = 1;             // kg; ignored while kinematic
    float drag = 0;             // per step: v <- v / (1 + drag * dt)
    float angularDrag = 0.05f;  // the same for the angular velocity
    bool useGravity = true;     // 9.81 down

    // Kinematic bodies stay where their transform puts them, take no forces and raise no
    // collision events against static colliders; they do raise trigger events. Takes effect
    // at once; switching to kinematic stops the body (velocities become zero).
    bool isKinematic() const { return kinematic_; }
    void setKinematic(bool kinematic);

    Vec3 velocity() const { return velocity_; }
    void setVelocity(Vec3 v) { velocity_ = v; }
    Vec3 angularVelocity() const { return angularVelocity_; }  // rad/s, world space
    void setAngularVelocity(Vec3 w) { angularVelocity_ = w; }

    // World space, continuous (N and N·m); summed over the next step, then cleared.
    void addForce(Vec3 force) { force_ += force; }
    void addTorque(Vec3 torque) { torque_ += torque; }
    void addForceAtPosition(Vec3 force, Vec3 worldPoint);
    // Velocity of a world point fixed to the body.
    Vec3 pointVelocity(Vec3 worldPoint) const;

    // The body's pose is its object's; setting it teleports the body and keeps its velocity.
    Vec3 position() const { return transform().position(); }
    Quat rotation() const { return transform().rotation(); }
    void setPosition(Vec3 p) { transform().setPosition(p); }
    void setRotation(Quat q) { transform().setRotation(q); }

    // Pose between the last two steps for drawing: alpha 0 is the previous step, 1 the latest.
    Vec3 interpolatedPosition(float alpha) const;
    Quat interpolatedRotation(float alpha) const;

    void onEnable() override;
    void onDisable() override;

private:
    friend class physics_detail::World;

    bool kinematic_ = false;
    Vec3 velocity_{0};
    Vec3 angularVelocity_{0};
    Vec3 force_{0};
    Vec3 torque_{0};
    Vec3 previousPosition_{0}, currentPosition_{0};
    Quat previousRotation_{1, 0, 0, 0}, currentRotation_{1, 0, 0, 0};
    bool hasPose_ = false;
    physics_detail::World* world_ = nullptr;
    physics_detail::Body* body_ = nullptr;
};

}  // namespace sky
