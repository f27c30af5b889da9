// Rigidbody, Collider and WheelCollider: their state and their registration with the world.
#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/world.h"

namespace sky {

// ---- Rigidbody

Rigidbody::~Rigidbody() {
    // False asks for no exit events, as the component is already being destroyed. After onDisable,
    // or once the world itself has gone, world_ is null and nothing happens.
    if (world_) world_->removeBody(*this, false);
}

void Rigidbody::setKinematic(bool kinematic) {
    // Setting the same mode again must not wipe the velocities or the forces summed so far.
    if (kinematic == kinematic_) return;
    kinematic_ = kinematic;
    if (kinematic) velocity_ = angularVelocity_ = Vec3(0);
    force_ = torque_ = Vec3(0);
    if (world_) world_->kinematicChanged(*this);
}

void Rigidbody::addForceAtPosition(Vec3 force, Vec3 worldPoint) {
    force_ += force;
    // The lever arm runs from the object's position, which is also the body's centre of mass. A
    // force of (0, 0, 10) applied 2 m along x adds a torque of (0, -20, 0).
    torque_ += glm::cross(worldPoint - position(), force);
}

Vec3 Rigidbody::pointVelocity(Vec3 worldPoint) const {
    // A spin of 2 rad/s about y gives a point 3 m along x an extra velocity of (0, 0, -6).
    return velocity_ + glm::cross(angularVelocity_, worldPoint - position());
}

Vec3 Rigidbody::interpolatedPosition(float alpha) const {
    // With no recorded step to blend between, or a body that its transform drives, the live pose
    // is the answer.
    if (!hasPose_ || kinematic_) return position();
    return glm::mix(previousPosition_, currentPosition_, alpha);
}

Quat Rigidbody::interpolatedRotation(float alpha) const {
    if (!hasPose_ || kinematic_) return rotation();
    return glm::slerp(previousRotation_, currentRotation_, alpha);
}

void Rigidbody::onEnable() {
    if (world_) return;
    world_ = &engine().service<Physics>().world();
    world_->addBody(*this);
}

void Rigidbody::onDisable() {
    if (!world_) return;
    auto* world = world_;
    // Cleared before the removal, which can raise exit events: a setKinematic call from a hook
    // then no longer reaches the world. removeBody finds its state through body_ instead.
    world_ = nullptr;
    world->removeBody(*this, true);
}

// ---- Collider

Collider::~Collider() {
    if (world_) world_->removeCollider(*this, false);
}

Rigidbody* Collider::attachedRigidbody() const { return attached_; }

void Collider::onEnable() {
    if (world_) return;
    world_ = &engine().service<Physics>().world();
    world_->addCollider(*this);
}

void Collider::onDisable() {
    if (!world_) return;
    auto* world = world_;
    world->removeCollider(*this, true);
    world_ = nullptr;
}

// ---- WheelCollider

WheelCollider::~WheelCollider() {
    if (world_) world_->removeWheel(*this);
}

void WheelCollider::onEnable() {
    if (world_) return;
    world_ = &engine().service<Physics>().world();
    world_->addWheel(*this);
}

void WheelCollider::onDisable() {
    if (!world_) return;
    world_->removeWheel(*this);
    world_ = nullptr;
}

// ---- Physics

Physics::Physics(Engine& engine) : Service(engine), world_(std::make_unique<physics_detail::World>(engine)) {}

Physics::~Physics() = default;

void Physics::physicsStep(double dt) { world_->step(dt); }

void Physics::sceneUnloaded() { world_->clearContacts(); }

bool Physics::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                      bool hitTriggers) {
    return world_->raycast(origin, direction, hit, maxDistance, layerMask, hitTriggers);
}

}  // namespace sky
