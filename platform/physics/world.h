// The simulated world behind the Physics service: Bullet objects for bodies, colliders and
// triggers, the step, ray queries, wheels and the contact bookkeeping. Only this module's .cpp
// files include it; no game header sees Bullet.
#pragma once

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/object.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"

namespace sky {
class Rigidbody;
class WheelCollider;
}

namespace sky::physics_detail {

enum class EntityKind { Body, Static, Trigger };
class Broadphase;

// What a collider's shape was built from; a change rebuilds it.
struct ShapeKey {
    Collider::Kind kind = Collider::Kind::Box;
    bool trigger = false;
    Vec3 center{0};
    Vec3 a{0};
    float b = 0;
    int c = 0;
    uint64_t generation = 0;  // terrain rebuilds; for meshes a digest of name and sizes
    bool operator==(const ShapeKey&) const = default;
};

// A shape built for one collider, in the collider object's frame (offset included).
struct BuiltShape {
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btTriangleMesh> mesh;
    std::vector<float> heights;
    Vec3 offset{0};  // from the collider object's origin, in its rotated (unscaled) frame
};

// One collision object in the Bullet world.
struct Entity {
    EntityKind kind = EntityKind::Static;
    uint64_t id = 0;
    Rigidbody* body = nullptr;     // the body (Body), the carrying body (Trigger) or none
    Collider* collider = nullptr;  // Static and Trigger
    struct Body* bodyState = nullptr;
    std::unique_ptr<btCollisionObject> object;  // Static and Trigger
    BuiltShape built;
    ShapeKey key;
    uint64_t stamp = ~0ull;        // transform versions last seen
    btTransform local = btTransform::getIdentity();  // carried triggers: pose in the body's frame
    bool inWorld = false;
    size_t slot = 0;  // index in World::entities_
};

struct CompoundChild {
    Collider* collider = nullptr;
    BuiltShape built;
    ShapeKey key;
    uint64_t stamp = ~0ull;
};

struct Body {
    Rigidbody* rb = nullptr;
    Entity entity;
    std::unique_ptr<btRigidBody> rigid;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> placeholder;  // for a body without solid colliders
    std::vector<CompoundChild> children;
    bool shapeless = true;
    bool inWorld = false;
    bool builtKinematic = false;
    float builtMass = -1;
    uint64_t stamp = ~0ull;
    Vec3 stepStartVelocity{0};
    Vec3 stepStartPosition{0};
    std::unique_ptr<btSphereShape> sweep;  // well inside the body: swept along a long step
    Vec3 sweepCentre{0};                    // where it sits in the body: the middle of its shapes' box
    bool sweepOrigin = false;               // the origin lies in that box too: swept there as well
    bool inContact = false;
    int groundedWheels = 0;
};

// A side of a contact pair as the other side hears of it.
struct PairSide {
    uint64_t entity = 0;
    Ref<Collider> collider;
    Ref<GameObject> recipient;
};

struct PairState {
    bool trigger = false;
    PairSide side[2];
    Vec3 point{0};
    Vec3 normal{0};          // pointing from side 1 towards side 0
    Vec3 relativeVelocity{0};  // side 0 minus side 1
    int missed = 0;            // steps a solid contact has been gone
};

class World : btOverlapFilterCallback {
public:
    explicit World(Engine& engine);
    ~World() override;

    Engine& engine() const { return engine_; }

    void addBody(Rigidbody& rb);
    void removeBody(Rigidbody& rb, bool raiseEvents);
    void addCollider(Collider& c);
    void removeCollider(Collider& c, bool raiseEvents);
    void addWheel(WheelCollider& w);
    void removeWheel(WheelCollider& w);
    void kinematicChanged(Rigidbody& rb);
    void markDirty() { dirty_ = true; }

    void step(double dt);
    void clearContacts() { pairs_.clear(); }
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                 bool hitTriggers, const Rigidbody* ignore = nullptr);

    btDiscreteDynamicsWorld& bullet() { return *dynamics_; }

private:
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;

    void sync();
    void reconcile();
    void syncPoses();
    void applyWheels(double dt);
    // applyWheels's phases: a wheel's contact from its ray, the impulses of a body's contacts,
    // and the forces they become
    struct WheelContact;
    static WheelContact wheelContact(WheelCollider* w, const RaycastHit& hit, float length, const Rigidbody& rb,
                                     float mass, const btMatrix3x3& invInertia, float dt);
    static void solveWheels(std::vector<WheelContact>& contacts, const Rigidbody& rb, float mass,
                            const btMatrix3x3& invInertia, float dt);
    static void applyWheelForces(const std::vector<WheelContact>& contacts, Rigidbody& rb, float dt);
    // Where a long step of the body's origin to `to` stops, and the face it stopped at.
    struct SweptStop {
        Vec3 position;
        Vec3 normal{0};  // zero: nothing met
    };
    SweptStop sweptStop(const Body& body, Vec3 to, const btMatrix3x3& basis) const;
    void gatherContacts();
    void dispatchContacts();

    Rigidbody* ownerOf(const GameObject& object) const;
    BuiltShape buildShape(Collider& c);
    ShapeKey keyOf(Collider& c);
    void rebuildCompound(Body& body, const std::vector<Collider*>& colliders);
    void placeBodyInWorld(Body& body);
    void takeBodyOutOfWorld(Body& body);
    void createEntity(Collider& c, Rigidbody* carrier);
    void destroyEntity(Collider& c);
    void refreshMass(Body& body);
    void teleport(Body& body);
    btTransform colliderWorldPose(const Collider& c, Vec3 offset) const;
    Collider* colliderOf(const Entity& e, int childIndex) const;
    GameObject* recipientOf(const Entity& e) const;

    struct Event;
    // Removes the pairs a leaving side takes part in and raises their exits (unless silent).
    void departure(const std::function<bool(const PairState&)>& involved, Collider* leaving, bool raiseEvents);
    static void emitPair(std::vector<Event>& out, int hook, const PairState& s, const Collider* leaving);
    void dispatch(std::vector<Event>& events);
    void deliver(std::vector<Event>& events);

    Engine& engine_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<Broadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics_;

    std::vector<std::unique_ptr<Body>> bodies_;
    std::vector<Collider*> colliders_;  // in the order added; removed ones null until the next reconcile
    bool collidersRemoved_ = false;
    std::vector<WheelCollider*> wheels_;
    std::vector<std::unique_ptr<Entity>> entities_;
    std::set<uint64_t> warned_;
    uint64_t nextId_ = 1;
    bool dirty_ = true;

    using PairKey = std::tuple<uint64_t, uint64_t, bool>;
    std::map<PairKey, PairState> pairs_;     // overlapping after the last contact phase
    std::map<PairKey, PairState> current_;   // gathered in this step
    bool dispatching_ = false;
    std::vector<Event> queued_;
};

}  // namespace sky::physics_detail
