// The Bullet side of the Physics service. Bodies are compound rigid bodies made of the solid
// colliders on their object and below it; every other collider (static, or a trigger carried by
// a body) is a collision object of its own. Velocities, drag and forces are ours: Bullet's
// damping is off; forces, gravity and then drag (v / (1 + drag dt)) are applied to the
// velocity before Bullet solves contacts and moves the bodies.
#include "platform/physics/world.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"

namespace sky::physics_detail {

namespace {

// Solid pairs closer than this count as touching (Bullet keeps points up to 2 cm apart).
constexpr float kTouchDistance = 0.01f;
// Rolling resistance of a wheel, as a share of its load; stops a parked body creeping.
constexpr float kRollingResistance = 0.01f;

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Quat quat(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

btTransform poseOf(const Transform& t) { return btTransform(bt(t.rotation()), bt(t.position())); }

// Changes whenever a transform between `object` and `stop` (exclusive) changes.
uint64_t chainStamp(const GameObject* object, const GameObject* stop) {
    uint64_t stamp = 0;
    for (; object && object != stop; object = object->parent()) stamp += object->transform().version() + 1;
    return stamp;
}

Entity* entityOf(const btCollisionObject* object) {
    return object ? static_cast<Entity*>(object->getUserPointer()) : nullptr;
}

std::string kindName(const Collider& c) {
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

bool layerIn(int mask, int layer) { return layer >= 0 && layer < 32 && (mask & (1 << layer)) != 0; }

}  // namespace

struct World::Event {
    enum Hook { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionStay, CollisionExit };
    Hook hook = TriggerEnter;
    Ref<GameObject> recipient;
    Collider* other = nullptr;
    LivenessToken otherToken;  // empty: `other` is leaving right now and still readable
    Collision collision;
};

World::World(Engine& engine) : engine_(engine) {
    config_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    dynamics_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                          config_.get());
    dynamics_->setGravity(btVector3(0, 0, 0));  // applied by us with the other forces
    dynamics_->setForceUpdateAllAabbs(false);
    dynamics_->getPairCache()->setOverlapFilterCallback(this);
}

World::~World() {
    for (auto& b : bodies_) {
        b->rb->world_ = nullptr;
        b->rb->body_ = nullptr;
    }
    for (Collider* c : colliders_) {
        c->world_ = nullptr;
        c->entity_ = nullptr;
        c->attached_ = nullptr;
    }
    for (WheelCollider* w : wheels_) {
        w->world_ = nullptr;
        w->attached_ = nullptr;
    }
    while (dynamics_->getNumCollisionObjects() > 0) {
        btCollisionObject* object = dynamics_->getCollisionObjectArray()[dynamics_->getNumCollisionObjects() - 1];
        if (auto* rigid = btRigidBody::upcast(object))
            dynamics_->removeRigidBody(rigid);
        else
            dynamics_->removeCollisionObject(object);
    }
    entities_.clear();
    bodies_.clear();
    dynamics_.reset();
}

// ---- registration

void World::addBody(Rigidbody& rb) {
    auto body = std::make_unique<Body>();
    body->rb = &rb;
    body->entity.kind = EntityKind::Body;
    body->entity.id = nextId_++;
    body->entity.body = &rb;
    body->entity.bodyState = body.get();
    rb.body_ = body.get();
    rb.hasPose_ = false;
    bodies_.push_back(std::move(body));
    dirty_ = true;
}

void World::removeBody(Rigidbody& rb, bool raiseEvents) {
    Body* body = rb.body_;
    if (!body) return;
    uint64_t id = body->entity.id;
    departure([id](const PairState& s) { return s.side[0].entity == id || s.side[1].entity == id; },
              nullptr, raiseEvents);
    takeBodyOutOfWorld(*body);
    for (Collider* c : colliders_) {
        if (c->attached_ != &rb) continue;
        c->attached_ = nullptr;
        if (c->entity_) destroyEntity(*c);  // a trigger it carried; rebuilt as static
    }
    for (WheelCollider* w : wheels_)
        if (w->attached_ == &rb) w->attached_ = nullptr;
    rb.body_ = nullptr;
    std::erase_if(bodies_, [body](const std::unique_ptr<Body>& b) { return b.get() == body; });
    dirty_ = true;
}

void World::addCollider(Collider& c) {
    if (c.id_ == 0) c.id_ = nextId_++;
    colliders_.push_back(&c);
    dirty_ = true;
}

void World::removeCollider(Collider& c, bool raiseEvents) {
    std::erase(colliders_, &c);
    destroyEntity(c);
    if (Rigidbody* rb = c.attached_; rb && rb->body_) {
        for (CompoundChild& child : rb->body_->children)
            if (child.collider == &c) child.collider = nullptr;  // the compound is rebuilt on the next sync
    }
    c.attached_ = nullptr;
    uint64_t id = c.id_;
    departure(
        [&c, id](const PairState& s) {
            for (const PairSide& side : s.side)
                if (side.entity == id || side.collider.getUnchecked() == &c) return true;
            return false;
        },
        &c, raiseEvents);
    dirty_ = true;
}

void World::addWheel(WheelCollider& w) {
    wheels_.push_back(&w);
    dirty_ = true;
}

void World::removeWheel(WheelCollider& w) {
    std::erase(wheels_, &w);
    w.attached_ = nullptr;
    w.grounded_ = false;
}

void World::kinematicChanged(Rigidbody& rb) {
    Body* body = rb.body_;
    if (!body || !body->rigid) return;
    takeBodyOutOfWorld(*body);
    refreshMass(*body);
    placeBodyInWorld(*body);
    teleport(*body);
}

// ---- building

Rigidbody* World::ownerOf(const GameObject& object) const {
    for (const GameObject* o = &object; o; o = o->parent())
        for (const auto& component : o->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(component.get()); rb && rb->body_ && rb->world_ == this)
                return rb;
    return nullptr;
}

ShapeKey World::keyOf(Collider& c) {
    ShapeKey key;
    key.kind = c.kind();
    key.trigger = c.isTrigger;
    key.center = c.center;
    switch (c.kind()) {
        case Collider::Kind::Box: key.a = static_cast<BoxCollider&>(c).size; break;
        case Collider::Kind::Sphere: key.b = static_cast<SphereCollider&>(c).radius; break;
        case Collider::Kind::Capsule: {
            auto& cap = static_cast<CapsuleCollider&>(c);
            key.b = cap.radius;
            key.a = Vec3(cap.height, 0, 0);
            key.c = cap.direction;
            break;
        }
        case Collider::Kind::Mesh: {
            auto& mesh = static_cast<MeshCollider&>(c);
            key.a = mesh.size;
            key.c = static_cast<int>(mesh.vertices.size());
            key.generation = std::hash<std::string>()(mesh.mesh) ^ (mesh.triangles.size() * 0x9e3779b97f4a7c15ull);
            break;
        }
        case Collider::Kind::Terrain:
            if (auto* terrain = c.gameObject().getComponent<Terrain>()) {
                terrain->heights();
                key.generation = terrain->generation();
            }
            break;
    }
    return key;
}

BuiltShape World::buildShape(Collider& c) {
    BuiltShape out;
    Vec3 scale = glm::abs(c.transform().lossyScale());
    float maxScale = std::max({scale.x, scale.y, scale.z});
    out.offset = c.center * scale;
    auto idle = [&](const std::string& why) {
        if (warned_.insert(c.id_).second) Log::info("physics: " + kindName(c) + " on " + c.gameObject().path() + " " + why);
        return BuiltShape{};
    };
    switch (c.kind()) {
        case Collider::Kind::Box: {
            Vec3 half = glm::abs(static_cast<BoxCollider&>(c).size) * scale * 0.5f;
            out.shape = std::make_unique<btBoxShape>(bt(half));
            break;
        }
        case Collider::Kind::Sphere:
            out.shape = std::make_unique<btSphereShape>(std::abs(static_cast<SphereCollider&>(c).radius) * maxScale);
            break;
        case Collider::Kind::Capsule: {
            auto& cap = static_cast<CapsuleCollider&>(c);
            int axis = std::clamp(cap.direction, 0, 2);
            float along = scale[axis];
            float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
            float radius = std::abs(cap.radius) * across;
            float cylinder = std::max(0.0f, std::abs(cap.height) * along - 2 * radius);
            if (axis == 0)
                out.shape = std::make_unique<btCapsuleShapeX>(radius, cylinder);
            else if (axis == 1)
                out.shape = std::make_unique<btCapsuleShape>(radius, cylinder);
            else
                out.shape = std::make_unique<btCapsuleShapeZ>(radius, cylinder);
            break;
        }
        case Collider::Kind::Mesh: {
            auto& m = static_cast<MeshCollider&>(c);
            std::vector<Vec3> vertices = m.vertices;
            std::vector<int> triangles = m.triangles;
            if (vertices.empty() && m.mesh == "box") {
                for (int i = 0; i < 8; ++i)
                    vertices.push_back(Vec3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
                triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                             2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
            } else if (vertices.empty() && m.mesh == "plane") {
                vertices = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
                triangles = {0, 2, 1, 0, 3, 2};
            } else if (vertices.empty()) {
                return idle(m.mesh.empty() ? "has no triangles" : "has no mesh \"" + m.mesh + "\"");
            }
            if (triangles.empty() || triangles.size() % 3 != 0) return idle("needs three indices per triangle");
            for (int index : triangles)
                if (index < 0 || static_cast<size_t>(index) >= vertices.size())
                    return idle("has a triangle index out of range: " + std::to_string(index));
            out.mesh = std::make_unique<btTriangleMesh>();
            Vec3 k = m.size * c.transform().lossyScale();
            for (size_t i = 0; i < triangles.size(); i += 3)
                out.mesh->addTriangle(bt(vertices[triangles[i]] * k), bt(vertices[triangles[i + 1]] * k),
                                      bt(vertices[triangles[i + 2]] * k));
            out.shape = std::make_unique<btBvhTriangleMeshShape>(out.mesh.get(), true);
            break;
        }
        case Collider::Kind::Terrain: {
            auto* terrain = c.gameObject().getComponent<Terrain>();
            if (!terrain) return idle("has no Terrain on its object");
            out.heights = terrain->heights();
            int n = terrain->sampleCount();
            auto [lo, hi] = std::minmax_element(out.heights.begin(), out.heights.end());
            float minH = *lo, maxH = *hi;
            auto field = std::make_unique<btHeightfieldTerrainShape>(n, n, out.heights.data(), minH, maxH, 1, true);
            float cell = terrain->cellSize();
            field->setLocalScaling(btVector3(cell * scale.x, scale.y, cell * scale.z));
            field->buildAccelerator();
            out.offset += Vec3(terrain->size * 0.5f, (minH + maxH) * 0.5f, terrain->size * 0.5f) * scale;
            out.shape = std::move(field);
            break;
        }
    }
    return out;
}

btTransform World::colliderWorldPose(const Collider& c, Vec3 offset) const {
    const Transform& t = c.transform();
    Quat q = t.rotation();
    return btTransform(bt(q), bt(t.position() + q * offset));
}

void World::createEntity(Collider& c, Rigidbody* carrier) {
    auto e = std::make_unique<Entity>();
    e->built = buildShape(c);
    if (!e->built.shape) return;
    e->kind = c.isTrigger ? EntityKind::Trigger : EntityKind::Static;
    e->id = c.id_;
    e->body = carrier;
    e->collider = &c;
    e->key = keyOf(c);
    e->object = std::make_unique<btCollisionObject>();
    btCollisionObject& object = *e->object;
    object.setCollisionShape(e->built.shape.get());
    object.setUserPointer(e.get());
    int flags = c.isTrigger ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0;
    btTransform world = colliderWorldPose(c, e->built.offset);
    if (carrier) {
        object.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        object.setActivationState(DISABLE_DEACTIVATION);
        e->local = poseOf(carrier->transform()).inverse() * world;
        e->stamp = chainStamp(&c.gameObject(), &carrier->gameObject());
    } else {
        object.setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
        object.setActivationState(ISLAND_SLEEPING);
        e->stamp = chainStamp(&c.gameObject(), nullptr);
    }
    object.setWorldTransform(world);
    object.setInterpolationWorldTransform(world);
    dynamics_->addCollisionObject(&object);
    e->inWorld = true;
    c.entity_ = e.get();
    entities_.push_back(std::move(e));
}

void World::destroyEntity(Collider& c) {
    Entity* e = c.entity_;
    if (!e) return;
    if (e->inWorld) dynamics_->removeCollisionObject(e->object.get());
    c.entity_ = nullptr;
    std::erase_if(entities_, [e](const std::unique_ptr<Entity>& p) { return p.get() == e; });
}

void World::takeBodyOutOfWorld(Body& body) {
    if (body.inWorld) dynamics_->removeRigidBody(body.rigid.get());
    body.inWorld = false;
}

void World::placeBodyInWorld(Body& body) {
    if (body.inWorld || !body.rigid) return;
    dynamics_->addRigidBody(body.rigid.get());
    body.rigid->setActivationState(DISABLE_DEACTIVATION);
    body.inWorld = true;
}

void World::refreshMass(Body& body) {
    Rigidbody& rb = *body.rb;
    btRigidBody& rigid = *body.rigid;
    float mass = rb.mass;
    if (!(mass > 0)) {
        if (warned_.insert(body.entity.id).second)
            Log::info("physics: Rigidbody on " + rb.gameObject().path() + " has mass " + std::to_string(rb.mass) +
                      "; using 1");
        mass = 1;
    }
    if (rb.kinematic_) {
        rigid.setCollisionFlags(rigid.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigid.setMassProps(0, btVector3(0, 0, 0));
        rigid.setLinearVelocity(btVector3(0, 0, 0));
        rigid.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        rigid.setCollisionFlags(rigid.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        btVector3 inertia(1, 1, 1);
        if (body.shapeless)
            inertia *= 0.1f * mass;
        else
            body.compound->calculateLocalInertia(mass, inertia);
        rigid.setMassProps(mass, inertia);
    }
    rigid.updateInertiaTensor();
    body.builtMass = rb.mass;
    body.builtKinematic = rb.kinematic_;
}

void World::rebuildCompound(Body& body, const std::vector<Collider*>& colliders) {
    Rigidbody& rb = *body.rb;
    takeBodyOutOfWorld(body);
    btTransform bodyWorld = poseOf(rb.transform());
    btTransform toBody = bodyWorld.inverse();
    auto compound = std::make_unique<btCompoundShape>(true, static_cast<int>(colliders.size()));
    std::vector<CompoundChild> children;
    for (Collider* c : colliders) {
        CompoundChild child;
        child.built = buildShape(*c);
        if (!child.built.shape) continue;
        child.collider = c;
        child.key = keyOf(*c);
        child.stamp = chainStamp(&c->gameObject(), &rb.gameObject());
        compound->addChildShape(toBody * colliderWorldPose(*c, child.built.offset), child.built.shape.get());
        children.push_back(std::move(child));
    }
    body.shapeless = children.empty();
    if (!body.placeholder) body.placeholder = std::make_unique<btSphereShape>(0.01f);
    btCollisionShape* shape = body.shapeless ? static_cast<btCollisionShape*>(body.placeholder.get()) : compound.get();
    if (!body.rigid) {
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape);
        info.m_linearDamping = 0;
        info.m_angularDamping = 0;
        body.rigid = std::make_unique<btRigidBody>(info);
        body.rigid->setUserPointer(&body.entity);
        body.rigid->setSleepingThresholds(0, 0);
    } else {
        body.rigid->setCollisionShape(shape);
    }
    body.compound = std::move(compound);
    body.children = std::move(children);
    body.rigid->setWorldTransform(bodyWorld);
    body.rigid->setInterpolationWorldTransform(bodyWorld);
    refreshMass(body);
    placeBodyInWorld(body);
    body.stamp = chainStamp(&rb.gameObject(), nullptr);
    if (!rb.hasPose_) {
        rb.previousPosition_ = rb.currentPosition_ = rb.transform().position();
        rb.previousRotation_ = rb.currentRotation_ = rb.transform().rotation();
        rb.hasPose_ = true;
    }
}

void World::teleport(Body& body) {
    Rigidbody& rb = *body.rb;
    btTransform pose = poseOf(rb.transform());
    body.rigid->setWorldTransform(pose);
    body.rigid->setInterpolationWorldTransform(pose);
    body.rigid->updateInertiaTensor();
    if (body.inWorld) dynamics_->updateSingleAabb(body.rigid.get());
    body.stamp = chainStamp(&rb.gameObject(), nullptr);
    rb.previousPosition_ = rb.currentPosition_ = rb.transform().position();
    rb.previousRotation_ = rb.currentRotation_ = rb.transform().rotation();
    rb.hasPose_ = true;
}

void World::reconcile() {
    dirty_ = false;
    std::map<Body*, std::vector<Collider*>> solid;
    for (Collider* c : colliders_) {
        Rigidbody* owner = ownerOf(c->gameObject());
        c->attached_ = owner;
        bool convex = c->kind() == Collider::Kind::Box || c->kind() == Collider::Kind::Sphere ||
                      c->kind() == Collider::Kind::Capsule;
        if (owner && !c->isTrigger) {
            destroyEntity(*c);
            if (convex)
                solid[owner->body_].push_back(c);
            else if (warned_.insert(c->id_).second)
                Log::info("physics: " + kindName(*c) + " on " + c->gameObject().path() +
                          " cannot move with a rigid body; it is left out");
            continue;
        }
        Rigidbody* carrier = c->isTrigger ? owner : nullptr;
        if (Entity* e = c->entity_; e && e->body == carrier && e->key == keyOf(*c)) continue;
        destroyEntity(*c);
        createEntity(*c, carrier);
    }
    for (auto& b : bodies_) {
        const std::vector<Collider*>& want = solid[b.get()];
        bool same = b->rigid && want.size() == b->children.size();
        for (size_t i = 0; same && i < want.size(); ++i)
            same = b->children[i].collider == want[i] && b->children[i].key == keyOf(*want[i]);
        if (!same) rebuildCompound(*b, want);
    }
    for (WheelCollider* w : wheels_) w->attached_ = ownerOf(w->gameObject());
}

void World::syncPoses() {
    for (auto& b : bodies_) {
        if (!b->rigid) continue;
        Rigidbody& rb = *b->rb;
        if (chainStamp(&rb.gameObject(), nullptr) != b->stamp) teleport(*b);
        bool moved = false;
        for (size_t i = 0; i < b->children.size(); ++i) {
            CompoundChild& child = b->children[i];
            if (!child.collider) continue;
            uint64_t stamp = chainStamp(&child.collider->gameObject(), &rb.gameObject());
            if (stamp == child.stamp) continue;
            child.stamp = stamp;
            btTransform local =
                poseOf(rb.transform()).inverse() * colliderWorldPose(*child.collider, child.built.offset);
            b->compound->updateChildTransform(static_cast<int>(i), local, true);
            moved = true;
        }
        if (moved && b->inWorld) dynamics_->updateSingleAabb(b->rigid.get());
    }
    for (auto& e : entities_) {
        Collider& c = *e->collider;
        if (e->body) {
            uint64_t stamp = chainStamp(&c.gameObject(), &e->body->gameObject());
            if (stamp != e->stamp) {
                e->stamp = stamp;
                e->local = poseOf(e->body->transform()).inverse() * colliderWorldPose(c, e->built.offset);
            }
            const btTransform& carrier = e->body->body_ && e->body->body_->rigid
                                             ? e->body->body_->rigid->getWorldTransform()
                                             : poseOf(e->body->transform());
            e->object->setWorldTransform(carrier * e->local);
            dynamics_->updateSingleAabb(e->object.get());
        } else {
            uint64_t stamp = chainStamp(&c.gameObject(), nullptr);
            if (stamp == e->stamp) continue;
            e->stamp = stamp;
            e->object->setWorldTransform(colliderWorldPose(c, e->built.offset));
            dynamics_->updateSingleAabb(e->object.get());
        }
    }
}

void World::sync() {
    if (!dirty_) {
        for (auto& e : entities_)
            if (!(e->key == keyOf(*e->collider))) dirty_ = true;
        for (auto& b : bodies_)
            for (CompoundChild& child : b->children)
                if (!child.collider || !(child.key == keyOf(*child.collider))) dirty_ = true;
    }
    if (dirty_) reconcile();
    syncPoses();
}

// ---- filtering and queries

bool World::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    const Entity* a = entityOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const Entity* b = entityOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    if (!a || !b) return false;
    if (!a->body && !b->body) return false;  // nothing simulated takes part
    if (a->body == b->body) return false;    // parts of one body
    auto shapeless = [](const Entity* e) { return e->kind == EntityKind::Body && e->bodyState->shapeless; };
    if (shapeless(a) || shapeless(b)) return false;
    if (a->kind == EntityKind::Trigger || b->kind == EntityKind::Trigger) return true;
    auto dynamic = [](const Entity* e) { return e->kind == EntityKind::Body && !e->body->isKinematic(); };
    return dynamic(a) || dynamic(b);
}

Collider* World::colliderOf(const Entity& e, int childIndex) const {
    if (e.kind != EntityKind::Body) return e.collider;
    const auto& children = e.bodyState->children;
    if (childIndex >= 0 && static_cast<size_t>(childIndex) < children.size()) return children[childIndex].collider;
    for (const CompoundChild& child : children)
        if (child.collider) return child.collider;
    return nullptr;
}

GameObject* World::recipientOf(const Entity& e) const {
    return e.body ? &e.body->gameObject() : &e.collider->gameObject();
}

namespace {

// Every object whose bounds the ray crosses.
struct BoundsAlongRay : btBroadphaseRayCallback {
    std::vector<const btCollisionObject*> objects;
    bool process(const btBroadphaseProxy* proxy) override {
        objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// Exact ray tests for the convex primitives (Bullet's iterative ones are centimetres off, which
// suspension and altitude readings cannot afford); triangle shapes go to Bullet, which is exact
// for them. A ray starting inside a primitive does not hit it. `t` is the distance along `dir`.
bool rayShape(const btCollisionShape* shape, const btTransform& pose, const btVector3& from, const btVector3& dir,
              float maxT, float& t, btVector3& normal) {
    btVector3 o = pose.invXform(from);
    btVector3 d = pose.getBasis().transpose() * dir;
    btVector3 n;
    float hitT = -1;
    switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
            float near = -BT_LARGE_FLOAT, far = BT_LARGE_FLOAT;
            int axis = -1;
            for (int i = 0; i < 3; ++i) {
                if (std::abs(d[i]) < 1e-12f) {
                    if (o[i] < -h[i] || o[i] > h[i]) return false;
                    continue;
                }
                float t0 = (-h[i] - o[i]) / d[i], t1 = (h[i] - o[i]) / d[i];
                if (t0 > t1) std::swap(t0, t1);
                if (t0 > near) {
                    near = t0;
                    axis = i;
                }
                far = std::min(far, t1);
                if (near > far) return false;
            }
            if (axis < 0 || near < 0) return false;
            hitT = near;
            n = btVector3(0, 0, 0);
            n[axis] = d[axis] > 0 ? -1 : 1;
            break;
        }
        case SPHERE_SHAPE_PROXYTYPE: {
            float r = static_cast<const btSphereShape*>(shape)->getRadius();
            float b = o.dot(d), c = o.dot(o) - r * r;
            if (c < 0) return false;
            float disc = b * b - c;
            if (disc < 0 || b > 0) return false;
            hitT = -b - std::sqrt(disc);
            n = (o + d * hitT) / r;
            break;
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            auto* cap = static_cast<const btCapsuleShape*>(shape);
            int up = cap->getUpAxis();
            float r = cap->getRadius(), half = cap->getHalfHeight();
            btVector3 a(0, 0, 0);
            a[up] = 1;
            auto closestOnAxis = [&](const btVector3& p) { return a * std::clamp(p.dot(a), -half, half); };
            if ((o - closestOnAxis(o)).length2() < r * r) return false;
            float best = BT_LARGE_FLOAT;
            // The side, then the two end caps.
            btVector3 op = o - a * o.dot(a), dp = d - a * d.dot(a);
            float qa = dp.dot(dp), qb = op.dot(dp), qc = op.dot(op) - r * r;
            if (qa > 1e-12f && qb * qb - qa * qc >= 0) {
                float tc = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
                float along = (o + d * tc).dot(a);
                if (tc >= 0 && along >= -half && along <= half) best = tc;
            }
            for (float end : {-half, half}) {
                btVector3 oc = o - a * end;
                float b = oc.dot(d), c = oc.dot(oc) - r * r;
                float disc = b * b - c;
                if (disc < 0) continue;
                float tc = -b - std::sqrt(disc);
                if (tc >= 0 && tc < best) best = tc;
            }
            if (best == BT_LARGE_FLOAT) return false;
            hitT = best;
            btVector3 p = o + d * hitT;
            n = (p - closestOnAxis(p)).normalized();
            break;
        }
        default: {
            btTransform rayFrom(btQuaternion::getIdentity(), from), rayTo(btQuaternion::getIdentity(), from + dir * maxT);
            btCollisionObject probe;
            probe.setCollisionShape(const_cast<btCollisionShape*>(shape));
            probe.setWorldTransform(pose);
            btCollisionWorld::ClosestRayResultCallback result(from, from + dir * maxT);
            btCollisionWorld::rayTestSingle(rayFrom, rayTo, &probe, const_cast<btCollisionShape*>(shape), pose, result);
            if (!result.hasHit()) return false;
            t = result.m_closestHitFraction * maxT;
            normal = result.m_hitNormalWorld.normalized();
            return true;
        }
    }
    if (hitT > maxT) return false;
    t = hitT;
    normal = pose.getBasis() * n;
    return true;
}

}  // namespace

bool World::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                    bool hitTriggers, const Rigidbody* ignore) {
    if (!ignore) {  // wheel probes run inside the step, already in sync
        if (dirty_) reconcile();
        syncPoses();
    }
    float length = glm::length(direction);
    if (!(length > 0) || !(maxDistance > 0) || !std::isfinite(length)) return false;
    Vec3 dir = direction / length;
    btVector3 lo, hi;
    broadphase_->getBroadphaseAabb(lo, hi);
    float reach = 0;
    for (int i = 0; i < 8; ++i) {
        Vec3 corner(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
        reach = std::max(reach, glm::length(corner - origin));
    }
    float distance = std::min(maxDistance, reach + 1.0f);  // nothing lies beyond the world's bounds
    btVector3 from = bt(origin), d = bt(dir), to = bt(origin + dir * distance);

    BoundsAlongRay bounds;
    for (int i = 0; i < 3; ++i) {
        bounds.m_rayDirectionInverse[i] = d[i] == 0 ? BT_LARGE_FLOAT : 1 / d[i];
        bounds.m_signs[i] = bounds.m_rayDirectionInverse[i] < 0;
    }
    bounds.m_lambda_max = distance;
    broadphase_->rayTest(from, to, bounds);

    float best = distance;
    Collider* found = nullptr;
    btVector3 normal(0, 1, 0);
    auto consider = [&](Collider* c, const btCollisionShape* shape, const btTransform& pose) {
        if (!c || !layerIn(layerMask, c->gameObject().layer())) return;
        float t;
        btVector3 n;
        if (rayShape(shape, pose, from, d, best, t, n) && t <= best) {
            best = t;
            found = c;
            normal = n;
        }
    };
    for (const btCollisionObject* object : bounds.objects) {
        const Entity* e = entityOf(object);
        if (!e || (ignore && e->body == ignore)) continue;
        if (!hitTriggers && e->kind == EntityKind::Trigger) continue;
        if (e->kind == EntityKind::Body) {
            const Body& b = *e->bodyState;
            if (b.shapeless) continue;
            for (int i = 0; i < b.compound->getNumChildShapes(); ++i)
                consider(b.children[i].collider, b.compound->getChildShape(i),
                         object->getWorldTransform() * b.compound->getChildTransform(i));
        } else {
            consider(e->collider, object->getCollisionShape(), object->getWorldTransform());
        }
    }
    if (!found) return false;
    hit.distance = best;
    hit.point = origin + dir * best;
    hit.normal = glm::normalize(vec(normal));
    hit.collider = found;
    hit.gameObject = Ref<GameObject>(&found->gameObject());
    hit.rigidbody = found->attached_;
    return true;
}

// Wheels act through impulses solved together per body, a few passes over its wheels, so that
// the three contacts of a parked plane agree instead of fighting. The suspension is a soft
// constraint (an implicit spring and damper), stable for stiff springs on light bodies. The
// impulses found become forces at the contact points for the step's integration.
void World::applyWheels(double dtd) {
    const float dt = static_cast<float>(dtd);
    constexpr int kPasses = 10;
    // One direction of a wheel contact: the lever it has on the body and how the body spins
    // in answer to a unit impulse along it.
    struct Axis {
        Vec3 dir{0}, lever{0}, spin{0};
        float mass = 0;
    };
    struct Contact {
        WheelCollider* wheel;
        Vec3 arm;
        Axis normal, side, forward;
        float compression;
        float softMass, softness, bias;
        float drive, resist, sideGrip, forwardGrip;
        float load = 0, sideImpulse = 0, hold = 0, forwardImpulse = 0;
    };
    std::vector<Contact> contacts;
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
        btMatrix3x3 inv = b->rigid->getInvInertiaTensorWorld();
        auto invInertia = [&inv](Vec3 t) { return vec(inv * bt(t)); };
        contacts.clear();
        for (WheelCollider* w : wheels_) {
            if (w->attached_ != &rb) continue;
            if (!w->gameObject().activeInHierarchy()) continue;
            float length = std::max(0.0f, w->suspensionDistance) + std::max(0.0f, w->radius);
            if (!(length > 0)) continue;
            const Transform& t = w->transform();
            Quat q = t.rotation();
            RaycastHit hit;
            if (!raycast(t.position(), q * Vec3(0, -1, 0), hit, length, kDefaultRaycastLayers, false, &rb)) continue;
            Contact c{};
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
            contacts.push_back(c);
        }
        b->groundedWheels = static_cast<int>(contacts.size());
        if (contacts.empty()) continue;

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
            for (Contact& c : contacts) {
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
        for (const Contact& c : contacts) {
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
}

void World::step(double dtd) {
    float dt = static_cast<float>(dtd);
    sync();
    applyWheels(dtd);
    for (auto& b : bodies_) {
        Rigidbody& rb = *b->rb;
        b->inContact = false;
        if (!b->rigid) continue;
        if (rb.kinematic_) {
            rb.force_ = rb.torque_ = Vec3(0);
            b->stepStartVelocity = Vec3(0);
            continue;
        }
        if (b->builtMass != rb.mass) refreshMass(*b);
        btRigidBody& rigid = *b->rigid;
        // Forces first, then drag; Bullet only solves contacts and moves the body.
        float mass = rb.mass > 0 ? rb.mass : 1;
        Vec3 gravity = rb.useGravity ? Vec3(0, -Physics::kGravity, 0) : Vec3(0);
        Vec3 v = (rb.velocity_ + (rb.force_ / mass + gravity) * dt) / (1 + std::max(0.0f, rb.drag) * dt);
        Vec3 spin = rb.angularVelocity_ + vec(rigid.getInvInertiaTensorWorld() * bt(rb.torque_)) * dt;
        spin /= 1 + std::max(0.0f, rb.angularDrag) * dt;
        b->stepStartVelocity = rb.velocity_;
        rigid.setLinearVelocity(bt(v));
        rigid.setAngularVelocity(bt(spin));
        rigid.clearForces();
        rigid.setGravity(btVector3(0, 0, 0));
        rb.force_ = rb.torque_ = Vec3(0);
    }
    dynamics_->stepSimulation(dt, 0, dt);
    gatherContacts();
    for (auto& b : bodies_) {
        Rigidbody& rb = *b->rb;
        if (!b->rigid) continue;
        if (rb.kinematic_) {
            rb.previousPosition_ = rb.currentPosition_ = rb.transform().position();
            rb.previousRotation_ = rb.currentRotation_ = rb.transform().rotation();
            continue;
        }
        btRigidBody& rigid = *b->rigid;
        btTransform pose = rigid.getWorldTransform();
        Vec3 v1 = vec(rigid.getLinearVelocity());
        Vec3 p = vec(pose.getOrigin());
        if (!b->inContact) {
            // Bullet moves by the new velocity; the mean of old and new is exact under constant force.
            p += (b->stepStartVelocity - v1) * (0.5f * dt);
            pose.setOrigin(bt(p));
            rigid.setWorldTransform(pose);
            rigid.setInterpolationWorldTransform(pose);
        }
        Quat q = glm::normalize(quat(pose.getRotation()));
        rb.velocity_ = v1;
        rb.angularVelocity_ = vec(rigid.getAngularVelocity());
        rb.transform().setWorldPoseFromSimulation(p, q);
        b->stamp = chainStamp(&rb.gameObject(), nullptr);
        rb.previousPosition_ = rb.hasPose_ ? rb.currentPosition_ : p;
        rb.previousRotation_ = rb.hasPose_ ? rb.currentRotation_ : q;
        rb.currentPosition_ = p;
        rb.currentRotation_ = q;
        rb.hasPose_ = true;
    }
    dispatchContacts();
}

// ---- contacts

void World::gatherContacts() {
    current_.clear();
    int count = dispatcher_->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        Entity* e0 = entityOf(m->getBody0());
        Entity* e1 = entityOf(m->getBody1());
        if (!e0 || !e1) continue;
        bool trigger = e0->kind == EntityKind::Trigger || e1->kind == EntityKind::Trigger;
        bool swapped = e1->id < e0->id;
        if (swapped) std::swap(e0, e1);
        PairKey key{e0->id, e1->id, trigger};
        if (current_.count(key)) continue;
        // Touching solids stay in touch until Bullet drops the points, so a resting or
        // skidding body does not flicker between exit and enter.
        float limit = trigger ? 0.0f : pairs_.count(key) ? m->getContactBreakingThreshold() : kTouchDistance;
        int best = -1;
        float bestDistance = limit;
        for (int j = 0; j < points; ++j) {
            float d = m->getContactPoint(j).getDistance();
            if (d <= bestDistance) {
                best = j;
                bestDistance = d;
            }
        }
        if (best < 0) continue;
        if (!trigger) {
            if (e0->kind == EntityKind::Body) e0->bodyState->inContact = true;
            if (e1->kind == EntityKind::Body) e1->bodyState->inContact = true;
        }
        const btManifoldPoint& pt = m->getContactPoint(best);
        int index0 = pt.m_index0, index1 = pt.m_index1;
        Vec3 normal = vec(pt.m_normalWorldOnB);  // from body 1 towards body 0
        if (swapped) {
            std::swap(index0, index1);
            normal = -normal;
        }
        Collider* c0 = colliderOf(*e0, index0);
        Collider* c1 = colliderOf(*e1, index1);
        if (!c0 || !c1) continue;
        auto velocity = [](const Entity* e) {
            return e->body && e->body->body_ ? e->body->body_->stepStartVelocity : Vec3(0);
        };
        PairState s;
        s.trigger = trigger;
        s.side[0] = {e0->id, Ref<Collider>(c0), Ref<GameObject>(recipientOf(*e0))};
        s.side[1] = {e1->id, Ref<Collider>(c1), Ref<GameObject>(recipientOf(*e1))};
        s.point = (vec(pt.getPositionWorldOnA()) + vec(pt.getPositionWorldOnB())) * 0.5f;
        s.normal = normal;
        s.relativeVelocity = velocity(e0) - velocity(e1);
        current_.emplace(key, std::move(s));
    }
}

void World::emitPair(std::vector<Event>& out, int hook, const PairState& s, const Collider* leaving) {
    for (int k = 0; k < 2; ++k) {
        const PairSide& own = s.side[k];
        const PairSide& other = s.side[1 - k];
        Event ev;
        ev.hook = static_cast<Event::Hook>(hook);
        ev.recipient = own.recipient;
        ev.other = other.collider.getUnchecked();
        if (ev.other != leaving) ev.otherToken = other.collider.token();
        if (!s.trigger) {
            ev.collision.gameObject = other.recipient;
            ev.collision.collider = ev.other;
            ev.collision.relativeVelocity = k == 0 ? s.relativeVelocity : -s.relativeVelocity;
            ev.collision.point = s.point;
            ev.collision.normal = k == 0 ? s.normal : -s.normal;
        }
        out.push_back(std::move(ev));
    }
}

void World::dispatchContacts() {
    std::vector<Event> events;
    auto emit = [&events](Event::Hook hook, const PairState& s, const Collider* leaving) {
        emitPair(events, hook, s, leaving);
    };
    for (bool trigger : {true, false}) {
        auto enter = trigger ? Event::TriggerEnter : Event::CollisionEnter;
        auto stay = trigger ? Event::TriggerStay : Event::CollisionStay;
        auto exit = trigger ? Event::TriggerExit : Event::CollisionExit;
        for (const auto& [key, s] : current_)
            if (std::get<2>(key) == trigger && s.missed == 0) emit(pairs_.count(key) ? stay : enter, s, nullptr);
        for (const auto& [key, s] : pairs_) {
            if (std::get<2>(key) != trigger || current_.count(key)) continue;
            // Bullet drops a resting contact for a single step now and then; a solid contact
            // ends once it has been gone for two.
            if (!trigger && s.missed == 0) {
                current_.emplace(key, s).first->second.missed = 1;
                continue;
            }
            emit(exit, s, nullptr);
        }
    }
    pairs_.swap(current_);
    current_.clear();
    dispatch(events);
}

void World::dispatch(std::vector<Event>& events) {
    // Exits raised by hooks (a destroyed side) wait for the events in hand.
    dispatching_ = true;
    deliver(events);
    while (!queued_.empty()) {
        std::vector<Event> more;
        more.swap(queued_);
        deliver(more);
    }
    dispatching_ = false;
}

void World::departure(const std::function<bool(const PairState&)>& involved, Collider* leaving, bool raiseEvents) {
    std::vector<Event> events;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (!involved(it->second)) {
            ++it;
            continue;
        }
        emitPair(events, it->second.trigger ? Event::TriggerExit : Event::CollisionExit, it->second, leaving);
        it = pairs_.erase(it);
    }
    if (!raiseEvents || events.empty() || engine_.inSceneLoad()) return;
    if (dispatching_) {
        queued_.insert(queued_.end(), events.begin(), events.end());
        return;
    }
    dispatch(events);
}

void World::deliver(std::vector<Event>& events) {
    std::vector<std::pair<Component*, LivenessToken>> components;
    for (Event& ev : events) {
        GameObject* object = ev.recipient.get();
        if (!object || !ev.other) continue;
        // Once destroy is called the other side is out of the game; its exit follows at the sweep.
        if (ev.otherToken && (!ev.otherToken->alive || ev.other->gameObject().destroyed())) continue;
        components.clear();
        for (const auto& c : object->components()) components.emplace_back(c.get(), c->liveness());
        for (auto& [c, token] : components) {
            if (!token->alive || object->destroyed() || !c->isActiveAndEnabled()) continue;
            object->engine().callHook(*c, [&, c = c] {  // a throw is logged and switches c off
                switch (ev.hook) {
                    case Event::TriggerEnter: c->onTriggerEnter(*ev.other); break;
                    case Event::TriggerStay: c->onTriggerStay(*ev.other); break;
                    case Event::TriggerExit: c->onTriggerExit(*ev.other); break;
                    case Event::CollisionEnter: c->onCollisionEnter(ev.collision); break;
                    case Event::CollisionStay: c->onCollisionStay(ev.collision); break;
                    case Event::CollisionExit: c->onCollisionExit(ev.collision); break;
                }
            });
        }
    }
}

}  // namespace sky::physics_detail
