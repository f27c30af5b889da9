// The Bullet side of the Physics service. Bodies are compound rigid bodies made of the solid
// colliders on their object and below it; every other collider (static, or a trigger carried by
// a body) is a collision object of its own. Velocities, drag and forces are ours: Bullet's
// damping is off; forces, gravity and then drag (v / (1 + drag dt)) are applied to the
// velocity before Bullet solves contacts and moves the bodies.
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

namespace {

// Bounds that keep every step finite whatever a scene or a runaway force asks for: far above
// anything a plane reaches, far below where float positions lose their metres.
constexpr double kMaxSpeed = 1e5;  // m/s
// A limit on the length of the spin vector, not on its separate axes.
constexpr double kMaxSpin = 1e3;   // rad/s

// NaN carries no direction and becomes 0; an infinity becomes the largest float of its sign.
double finiteOrZero(double x) {
    if (std::isnan(x)) return 0;
    if (std::isinf(x)) return std::copysign(double(std::numeric_limits<float>::max()), x);
    return x;
}
// Works per component, so a NaN on one axis leaves the other two as they were.
glm::dvec3 finiteOrZero(Vec3 v) { return {finiteOrZero(v.x), finiteOrZero(v.y), finiteOrZero(v.z)}; }

// Shortens a vector without turning it: (3e5, 4e5, 0) with a limit of 1e5 becomes (6e4, 8e4, 0).
// Narrowing to float comes last, when the value is known to fit.
Vec3 capped(glm::dvec3 v, double max) {
    double length = glm::length(v);
    if (!std::isfinite(length)) return Vec3(0);
    if (length > max) v *= max / length;
    return Vec3(v);
}

bool finitePose(const Transform& t) {
    Vec3 p = t.position();
    Quat q = t.rotation();
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.w) && std::isfinite(q.x) &&
           std::isfinite(q.y) && std::isfinite(q.z);
}

// A mass whose inverse and inertia stay finite in float; anything else is taken as 1.
bool usableMass(float mass) { return mass >= 1e-6f && mass <= 1e12f; }

}  // namespace

World::World(Engine& engine) : engine_(engine) {
    // Bullet's default pools hold 4096 contact manifolds and pair algorithms, some 4 MiB written
    // through at start-up; a scene of ours keeps a few dozen pairs, and a pool that runs out
    // hands out heap memory instead.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = 256;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    config_ = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    broadphase_ = std::make_unique<Broadphase>();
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
        if (!c) continue;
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
    // Allocated on its own so that rb.body_, bodyState and Bullet's user pointer stay valid when
    // bodies_ grows. The btRigidBody is not made here but by the next reconcile, once the
    // colliders are known.
    auto body = std::make_unique<Body>();
    body->rb = &rb;
    body->entity.kind = EntityKind::Body;
    body->entity.id = nextId_++;
    body->entity.body = &rb;
    body->entity.bodyState = body.get();
    rb.body_ = body.get();
    // Forgets poses from before a disable, so drawing does not blend from the old place to the new
    // one.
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
        if (!c || c->attached_ != &rb) continue;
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
    c.slot_ = colliders_.size();
    colliders_.push_back(&c);
    dirty_ = true;
}

void World::removeCollider(Collider& c, bool raiseEvents) {
    // Cleared in place, not erased: a scene's teardown removes every collider one by one.
    if (c.slot_ < colliders_.size() && colliders_[c.slot_] == &c) {
        colliders_[c.slot_] = nullptr;
        collidersRemoved_ = true;
    }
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
    // A disabled wheel must not go on reporting its last ground contact.
    w.grounded_ = false;
}

void World::kinematicChanged(Rigidbody& rb) {
    Body* body = rb.body_;
    // Without a btRigidBody there is nothing to change yet: the first rebuildCompound reads the
    // flag itself.
    if (!body || !body->rigid) return;
    // Bullet sorts a body into its moving or static ones when it is added, so the mass and flags
    // change while the body is out of the world.
    takeBodyOutOfWorld(*body);
    refreshMass(*body);
    placeBodyInWorld(*body);
    teleport(*body);
}

// ---- bodies

void World::takeBodyOutOfWorld(Body& body) {
    if (body.inWorld) dynamics_->removeRigidBody(body.rigid.get());
    body.inWorld = false;
}

void World::placeBodyInWorld(Body& body) {
    if (body.inWorld || !body.rigid) return;
    dynamics_->addRigidBody(body.rigid.get());
    // Bullet does not move sleeping bodies, and setting a velocity does not wake them. As
    // velocities are written from outside in each step, bodies are kept awake.
    body.rigid->setActivationState(DISABLE_DEACTIVATION);
    body.inWorld = true;
}

void World::refreshMass(Body& body) {
    Rigidbody& rb = *body.rb;
    btRigidBody& rigid = *body.rigid;
    float mass = rb.mass;
    if (!usableMass(mass)) {
        if (warned_.insert(body.entity.id).second)
            Log::info("physics: Rigidbody on " + rb.gameObject().path() + " has mass " + std::to_string(rb.mass) +
                      "; using 1");
        mass = 1;
    }
    // Zero mass means infinite mass to Bullet: contacts push others away from a kinematic body but
    // do not move it.
    if (rb.kinematic_) {
        rigid.setCollisionFlags(rigid.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigid.setMassProps(0, btVector3(0, 0, 0));
        rigid.setLinearVelocity(btVector3(0, 0, 0));
        rigid.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        rigid.setCollisionFlags(rigid.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        btVector3 inertia(1, 1, 1);
        // The 1 cm placeholder sphere would give almost no inertia, and a small torque would spin
        // the body wildly. A tenth of the mass stands in, so 2 kg gives 0.2 on each axis.
        if (body.shapeless)
            inertia *= 0.1f * mass;
        else
            body.compound->calculateLocalInertia(mass, inertia);
        rigid.setMassProps(mass, inertia);
    }
    rigid.updateInertiaTensor();
    // Keeps the mass as asked for, not the 1 that may replace it; otherwise step would see a
    // difference and refresh a body of mass 0 every time.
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
    body.sweep.reset();
    if (!body.shapeless) {
        btVector3 low, high;
        compound->getAabb(btTransform::getIdentity(), low, high);
        btVector3 half = (high - low) * 0.5f;
        float radius = 0.5f * std::min({half.x(), half.y(), half.z()});
        if (radius > 0) body.sweep = std::make_unique<btSphereShape>(radius);
        body.sweepCentre = vec((low + high) * 0.5f);
        body.sweepOrigin = body.sweepCentre != Vec3(0) && low.x() <= 0 && low.y() <= 0 && low.z() <= 0 &&
                           high.x() >= 0 && high.y() >= 0 && high.z() >= 0;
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

// Takes the transform's pose over into Bullet when something other than the simulation moved the
// object. Velocity is left alone. body.rigid must exist.
void World::teleport(Body& body) {
    Rigidbody& rb = *body.rb;
    if (!finitePose(rb.transform())) {
        // Bullet's broadphase cannot hold a NaN or infinite box: the body stays where it was.
        if (warned_.insert(body.entity.id).second)
            Log::info("physics: " + rb.gameObject().path() + " was moved to a position that is not finite; it stays put");
        // Bullet still holds the last good pose, which is written back to the object. The new
        // stamp keeps that write from looking like another move.
        btTransform kept = body.rigid->getWorldTransform();
        rb.transform().setWorldPoseFromSimulation(vec(kept.getOrigin()), glm::normalize(quat(kept.getRotation())));
        body.stamp = chainStamp(&rb.gameObject(), nullptr);
        return;
    }
    btTransform pose = poseOf(rb.transform());
    body.rigid->setWorldTransform(pose);
    body.rigid->setInterpolationWorldTransform(pose);
    // The world-space inertia depends on the rotation, and step reads it to turn torque into spin.
    body.rigid->updateInertiaTensor();
    if (body.inWorld) dynamics_->updateSingleAabb(body.rigid.get());
    body.stamp = chainStamp(&rb.gameObject(), nullptr);
    // Both ends of the interpolation move, so the body is not drawn sweeping across the distance.
    rb.previousPosition_ = rb.currentPosition_ = rb.transform().position();
    rb.previousRotation_ = rb.currentRotation_ = rb.transform().rotation();
    rb.hasPose_ = true;
}

void World::reconcile() {
    dirty_ = false;
    struct Batch {
        Broadphase& broadphase;
        ~Batch() { broadphase.endBatch(); }
    } batch{*broadphase_};
    broadphase_->beginBatch();
    if (collidersRemoved_) {
        std::erase(colliders_, nullptr);
        for (size_t i = 0; i < colliders_.size(); ++i) colliders_[i]->slot_ = i;
        collidersRemoved_ = false;
    }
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

// Carries transform changes into Bullet without rebuilding shapes. Bodies come first because
// carried triggers are placed from the pose of their rigid body.
void World::syncPoses() {
    for (auto& b : bodies_) {
        if (!b->rigid) continue;
        Rigidbody& rb = *b->rb;
        if (chainStamp(&rb.gameObject(), nullptr) != b->stamp) teleport(*b);
        bool moved = false;
        for (size_t i = 0; i < b->children.size(); ++i) {
            CompoundChild& child = b->children[i];
            if (!child.collider) continue;
            // This stamp covers the path from the collider to the body, so moving the body itself
            // does not count as a change of the child.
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
            // Done on every sync even if the local offset is unchanged, since the body may have
            // moved in the last step.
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
    // Collider fields are public and change without notice, so their keys are compared here. When
    // dirty_ is already set the scan is skipped, as reconcile compares them itself.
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

namespace {

// Solid things a body's sweep stops at: not the body itself, nothing without a contact
// response (triggers), and only what the sweep runs into, not what it leaves.
struct SweepStop : btCollisionWorld::ClosestConvexResultCallback {
    const btCollisionObject* self;
    btVector3 motion;
    SweepStop(const btCollisionObject* body, const btVector3& from, const btVector3& to)
        : ClosestConvexResultCallback(from, to), self(body), motion(to - from) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return other != self && other->hasContactResponse() && ClosestConvexResultCallback::needsCollision(proxy);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorld) override {
        btVector3 normal = normalInWorld ? result.m_hitNormalLocal
                                         : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        if (normal.dot(motion) >= 0) return 1;
        return ClosestConvexResultCallback::addSingleResult(result, normalInWorld);
    }
};

}  // namespace

// Bullet's own continuous collision skips compound bodies, and a heightfield has no thickness:
// a body that moved further in a step than the sphere inside it is swept back to where that
// sphere first met something solid, less the collision margin, so it cannot step through the
// ground. The contact follows on the next step.
World::SweptStop World::sweptStop(const Body& body, Vec3 to, const btMatrix3x3& basis) const {
    if (!body.sweep) return {to};
    Vec3 from = body.stepStartPosition;
    float radius = body.sweep->getRadius();
    float length = glm::length(to - from);
    if (length <= radius) return {to};
    // The sphere sits in the middle of the body's shapes, which need not be at its origin; when
    // the origin is inside them too (a plane's fin lifts the middle above its belly) it is swept
    // there as well, and the first stop holds.
    SweptStop out{to};
    float first = 1;
    const Vec3 places[] = {body.sweepCentre, Vec3(0)};
    for (int i = 0; i < (body.sweepOrigin ? 2 : 1); ++i) {
        btVector3 centre = basis * bt(places[i]);
        btTransform start = btTransform::getIdentity(), end = btTransform::getIdentity();
        start.setOrigin(bt(from) + centre);
        end.setOrigin(bt(to) + centre);
        SweepStop stop(body.rigid.get(), start.getOrigin(), end.getOrigin());
        stop.m_closestHitFraction = first;  // only a stop before the one found already counts
        dynamics_->convexSweepTest(body.sweep.get(), start, end, stop);
        if (stop.hasHit() && stop.m_closestHitFraction < first) {
            first = float(stop.m_closestHitFraction);
            float margin = stop.m_hitCollisionObject ? stop.m_hitCollisionObject->getCollisionShape()->getMargin() : 0.0f;
            btVector3 normal = stop.m_hitNormalWorld;
            out = {from + (to - from) * std::max(0.0f, first - margin / length),
                   normal.fuzzyZero() ? Vec3(0) : glm::normalize(vec(normal))};
        }
    }
    return out;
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
        // Forces first, then drag; Bullet only solves contacts and moves the body. Worked in
        // double and bounded, so values such as 1e39 from outside never reach Bullet as NaN.
        double mass = usableMass(rb.mass) ? rb.mass : 1;
        glm::dvec3 gravity = rb.useGravity ? glm::dvec3(0, -Physics::kGravity, 0) : glm::dvec3(0);
        double drag = std::max(0.0, finiteOrZero(rb.drag)), angularDrag = std::max(0.0, finiteOrZero(rb.angularDrag));
        glm::dvec3 v0 = finiteOrZero(capped(finiteOrZero(rb.velocity_), kMaxSpeed));
        Vec3 v = capped((v0 + (finiteOrZero(rb.force_) / mass + gravity) * double(dt)) / (1 + drag * dt), kMaxSpeed);
        const btMatrix3x3& inverseInertia = rigid.getInvInertiaTensorWorld();
        glm::dvec3 torque = finiteOrZero(rb.torque_), turn(0);
        for (int r = 0; r < 3; ++r)
            turn[r] = inverseInertia[r][0] * torque.x + inverseInertia[r][1] * torque.y + inverseInertia[r][2] * torque.z;
        if (!std::isfinite(turn.x + turn.y + turn.z)) turn = glm::dvec3(0);
        glm::dvec3 w0 = finiteOrZero(capped(finiteOrZero(rb.angularVelocity_), kMaxSpin));
        Vec3 spin = capped((w0 + turn * double(dt)) / (1 + angularDrag * dt), kMaxSpin);
        rb.velocity_ = Vec3(v0);
        b->stepStartVelocity = rb.velocity_;
        b->stepStartPosition = vec(rigid.getWorldTransform().getOrigin());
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
        if (SweptStop held = sweptStop(*b, p, pose.getBasis()); held.position != p) {
            p = held.position;
            pose.setOrigin(bt(p));
            rigid.setWorldTransform(pose);
            rigid.setInterpolationWorldTransform(pose);
            // stopped at that face: what carried it into the face is gone, as a contact would take it
            if (float into = glm::dot(v1, held.normal); into < 0) {
                v1 -= held.normal * into;
                rigid.setLinearVelocity(bt(v1));
            }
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

}  // namespace sky::physics_detail
