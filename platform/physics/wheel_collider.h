// WheelCollider: a raycast suspension wheel on the body above it. The ray starts at the wheel
// object's position and points down its own up axis, so moving (retracting) the wheel object
// moves the wheel; a wheel whose ray misses carries nothing. No effect while the body is
// kinematic.
#pragma once

#include "platform/core/object.h"

namespace sky {

class Rigidbody;

namespace physics_detail {
class World;
}

class WheelCollider : public Component {
public:
    ~WheelCollider() override;

    float radius = 0.5f;              // m
    float suspensionDistance = 0.3f;  // m of travel below the wheel object's position
    float spring = 35000;             // N per m of compression
    float damper = 4500;              // N per m/s of compression speed
    float forwardFriction = 1;        // grip along the wheel (limits motor and brake force)
    float sideFriction = 1;           // grip across the wheel
    float motorTorque = 0;            // N·m, drives along the wheel's forward
    float brakeTorque = 0;            // N·m, opposes rolling

    bool isGrounded() const { return grounded_; }
    Vec3 contactPoint() const { return contactPoint_; }
    Vec3 contactNormal() const { return contactNormal_; }
    float compression() const { return compression_; }  // 0 (extended) .. suspensionDistance
    float rpm() const { return rpm_; }
    Rigidbody* attachedRigidbody() const { return attached_; }

    void onEnable() override;
    void onDisable() override;

private:
    friend class physics_detail::World;

    physics_detail::World* world_ = nullptr;
    Rigidbody* attached_ = nullptr;
    bool grounded_ = false;
    Vec3 contactPoint_{0};
    Vec3 contactNormal_{0, 1, 0};
    float compression_ = 0;
    float rpm_ = 0;
};

}  // namespace sky
