// The Physics service: owns the simulated world (on Bullet, never visible here), steps it in
// each fixed step and raises the contact events. Game code includes this, rigidbody.h,
// collider.h, wheel_collider.h and terrain.h, and sees no Bullet type.
//
// Contact events go out after the step, in the step's contact phase, from a snapshot: a hook
// may disable or destroy anything, and later events to what it removed are skipped. Trigger
// events fire for a trigger against any collider where either side has a body (kinematic
// included); collision events for solid pairs where a non-kinematic body takes part. Each
// reaches the components of the body's object (or, without a body, the collider's object).
// When a side is disabled, deactivated or destroyed, its exits go out at that moment (at the end
// of the contact phase when that happens inside one).
//
// Nothing from outside turns a body into NaN: forces, velocities, drag and masses that are NaN
// or beyond float are bounded before each step (speeds at 1e5 m/s, spins at 1e3 rad/s, masses
// outside 1e-6 to 1e12 kg taken as 1), and a move to a non-finite pose leaves the body put.
#pragma once

#include <limits>
#include <memory>

#include "platform/core/object.h"
#include "platform/core/service.h"

namespace sky {

class Collider;
class Rigidbody;

namespace physics_detail {
class World;
}

inline constexpr int kAllLayers = ~0;
inline constexpr int kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

struct RaycastHit {
    float distance = 0;
    Vec3 point{0};
    Vec3 normal{0};
    Collider* collider = nullptr;  // valid until the next physics step or destroy sweep
    Ref<GameObject> gameObject;    // the hit collider's object
    Rigidbody* rigidbody = nullptr;
};

class Physics : public Service {
public:
    static constexpr float kGravity = 9.81f;

    explicit Physics(Engine& engine);
    ~Physics() override;

    void physicsStep(double dt) override;
    void sceneUnloaded() override;

    // Nearest hit along the ray within maxDistance (infinite allowed). Colliders on layers
    // outside layerMask are skipped; triggers only when hitTriggers.
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit,
                 float maxDistance = std::numeric_limits<float>::infinity(),
                 int layerMask = kDefaultRaycastLayers, bool hitTriggers = true);

    physics_detail::World& world() { return *world_; }

private:
    std::unique_ptr<physics_detail::World> world_;
};

}  // namespace sky
