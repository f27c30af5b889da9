// What the parts of the Bullet side share: conversions, stamps, and the contact event record.
// Internal to platform/physics.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/object.h"
#include "platform/physics/world.h"

namespace sky::physics_detail {


// Solid pairs closer than this count as touching (Bullet keeps points up to 2 cm apart).
inline constexpr float kTouchDistance = 0.01f;
// Rolling resistance of a wheel, as a share of its load; stops a parked body creeping.
inline constexpr float kRollingResistance = 0.01f;

inline btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat quat(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

inline btTransform poseOf(const Transform& t) { return btTransform(bt(t.rotation()), bt(t.position())); }

// Changes whenever a transform between `object` and `stop` (exclusive) changes.
inline uint64_t chainStamp(const GameObject* object, const GameObject* stop) {
    uint64_t stamp = 0;
    for (; object && object != stop; object = object->parent()) stamp += object->transform().version() + 1;
    return stamp;
}

inline Entity* entityOf(const btCollisionObject* object) {
    return object ? static_cast<Entity*>(object->getUserPointer()) : nullptr;
}

inline std::string kindName(const Collider& c) {
    if (!c.typeName().empty()) return c.typeName();
    switch (c.kind()) {
        case Collider::Kind::Box: return "BoxCollider";
        case Collider::Kind::Sphere: return "SphereCollider";
        case Collider::Kind::Capsule: return "CapsuleCollider";
        case Collider::Kind::Mesh: return "MeshCollider";
        case Collider::Kind::Terrain: return "TerrainCollider";
    }
    return "Collider";
}

inline bool layerIn(int mask, int layer) { return layer >= 0 && layer < 32 && (mask & (1 << layer)) != 0; }


// Bullet's two-tree broadphase, but colliders that no body carries (static solids and static
// triggers) go straight into its tree of resting objects and are paired only with what moves:
// pairs among them are never wanted (needBroadphaseCollision), so they are never sought. Bullet
// would test each newcomer against every box it overlaps and chain equal boxes into a list,
// both quadratic when many colliders share one point. A batch of them (one reconcile) is placed
// at scattered stand-in points and then rebuilt top-down as one balanced tree.
class Broadphase : public btDbvtBroadphase {
public:
    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr,
                                   int collisionFilterGroup, int collisionFilterMask, btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;

    void beginBatch() { batching_ = true; }
    void endBatch();

private:
    void pairWithMoving(btDbvtProxy* proxy);

    bool batching_ = false;
    std::vector<btDbvtProxy*> pending_;  // in the fixed tree at stand-in bounds; null: destroyed since
    std::unordered_map<const btBroadphaseProxy*, size_t> pendingSlot_;
};

struct World::Event {
    enum Hook { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionStay, CollisionExit };
    Hook hook = TriggerEnter;
    Ref<GameObject> recipient;
    Collider* other = nullptr;
    LivenessToken otherToken;  // empty: `other` is leaving right now and still readable
    Collision collision;
};

}  // namespace sky::physics_detail
