// Broadphase filtering and exact ray casts against our own shapes.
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

// ---- filtering and queries

bool World::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    const Entity* a = entityOf(static_cast<btCollisionObject*>(p0->m_clientObject));
    const Entity* b = entityOf(static_cast<btCollisionObject*>(p1->m_clientObject));
    // Everything below reads through both pointers, so an object without an Entity in its user
    // pointer pairs with nothing.
    if (!a || !b) return false;
    if (!a->body && !b->body) return false;  // nothing simulated takes part
    // The line above leaves at least one body non-null, so equality here means one shared body.
    // This also keeps a carried trigger from meeting its own carrier.
    if (a->body == b->body) return false;    // parts of one body
    // Only the Body entity counts as shapeless; a trigger carried by a shapeless body still pairs.
    auto shapeless = [](const Entity* e) { return e->kind == EntityKind::Body && e->bodyState->shapeless; };
    if (shapeless(a) || shapeless(b)) return false;
    // Triggers are settled before the dynamic test, so a kinematic body still meets them. Below
    // this line, kinematic against static or kinematic is refused.
    if (a->kind == EntityKind::Trigger || b->kind == EntityKind::Trigger) return true;
    auto dynamic = [](const Entity* e) { return e->kind == EntityKind::Body && !e->body->isKinematic(); };
    return dynamic(a) || dynamic(b);
}

Collider* World::colliderOf(const Entity& e, int childIndex) const {
    if (e.kind != EntityKind::Body) return e.collider;
    const auto& children = e.bodyState->children;
    // The index counts compound child shapes, so children must stay in the same order as the
    // compound's shapes.
    if (childIndex >= 0 && static_cast<size_t>(childIndex) < children.size()) return children[childIndex].collider;
    // An index outside the list falls back to the first child that still has a collider, and to
    // null if none has.
    for (const CompoundChild& child : children)
        if (child.collider) return child.collider;
    return nullptr;
}

GameObject* World::recipientOf(const Entity& e) const {
    // A carried trigger reports to its carrier's object. With no body the collider is
    // dereferenced, so one of the two must be set.
    return e.body ? &e.body->gameObject() : &e.collider->gameObject();
}

namespace {

// Every object whose bounds the ray crosses.
struct BoundsAlongRay : btBroadphaseRayCallback {
    // Gathered in tree order, not by distance; the nearest hit is picked later by the exact tests.
    std::vector<const btCollisionObject*> objects;
    bool process(const btBroadphaseProxy* proxy) override {
        objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
};

// The part [enter, leave] of the ray from..from + dir * maxT inside the shape's world bounds
// (a little beyond them, so a hit on a face is not cut off).
bool clipToBounds(const btCollisionShape* shape, const btTransform& pose, const btVector3& from, const btVector3& dir,
                  float maxT, float& enter, float& leave) {
    btVector3 lo, hi;
    shape->getAabb(pose, lo, hi);
    // The constant part gives thickness to a box that is flat along an axis; the share grows with
    // size, so a 100-unit extent is widened by 0.02 on each side.
    btVector3 pad = (hi - lo) * 1e-4f + btVector3(0.01f, 0.01f, 0.01f);
    lo -= pad;
    hi += pad;
    enter = 0;
    leave = maxT;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by about zero. It either misses
        // outright or is not limited by this axis.
        if (std::abs(dir[i]) < 1e-12f) {
            if (from[i] < lo[i] || from[i] > hi[i]) return false;
            continue;
        }
        float t0 = (lo[i] - from[i]) / dir[i], t1 = (hi[i] - from[i]) / dir[i];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    // As enter starts at 0, a box wholly behind the origin ends with leave negative and fails
    // here.
    return enter <= leave && std::isfinite(enter) && std::isfinite(leave);
}

// Exact ray tests for the convex primitives (Bullet's iterative ones are centimetres off, which
// suspension and altitude readings cannot afford); triangle shapes go to Bullet, which is exact
// for them. A ray starting inside a primitive does not hit it. `t` is the distance along `dir`.
bool rayShape(const btCollisionShape* shape, const btTransform& pose, const btVector3& from, const btVector3& dir,
              float maxT, float& t, btVector3& normal) {
    // The pose only rotates and moves, so distances along the local ray equal world distances and
    // t needs no conversion. The sphere and cap formulas also rely on dir having unit length.
    btVector3 o = pose.invXform(from);
    btVector3 d = pose.getBasis().transpose() * dir;
    btVector3 n;
    float hitT = -1;
    switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE: {
            btVector3 h = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
            // Near becomes the last entry into a pair of faces and far the first exit. With half
            // extent 1, origin x -3 and direction +x, t0 is 2 and t1 is 4, so the hit is at 2 on
            // the -x face.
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
            // A negative near means the ray starts inside the box or has already passed it.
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
            // A positive b means the centre lies behind the ray. For radius 1 and an origin 3
            // before the centre, b is -3, c is 8 and disc is 1, giving a hit at 2.
            if (disc < 0 || b > 0) return false;
            hitT = -b - std::sqrt(disc);
            n = (o + d * hitT) / r;
            break;
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            auto* cap = static_cast<const btCapsuleShape*>(shape);
            int up = cap->getUpAxis();
            // The half height covers the straight part only; the caps extend a radius beyond it.
            float r = cap->getRadius(), half = cap->getHalfHeight();
            btVector3 a(0, 0, 0);
            a[up] = 1;
            auto closestOnAxis = [&](const btVector3& p) { return a * std::clamp(p.dot(a), -half, half); };
            if ((o - closestOnAxis(o)).length2() < r * r) return false;
            float best = BT_LARGE_FLOAT;
            // The side, then the two end caps.
            btVector3 op = o - a * o.dot(a), dp = d - a * d.dot(a);
            // Dropping the components along the axis leaves a circle problem in the cross-section.
            // The projected direction is no longer unit length, hence the division by qa; when qa
            // is near zero the ray runs along the axis and only the caps can be hit.
            float qa = dp.dot(dp), qb = op.dot(dp), qc = op.dot(op) - r * r;
            if (qa > 1e-12f && qb * qb - qa * qc >= 0) {
                float tc = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
                float along = (o + d * tc).dot(a);
                // The quadratic describes an endless cylinder, so hits past either end are left to
                // the caps.
                if (tc >= 0 && along >= -half && along <= half) best = tc;
            }
            // Whole spheres are tested. Their halves inside the cylinder cannot win, because a ray
            // from outside meets the side first and the smallest distance is kept.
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
            // Measuring from the nearest axis point gives the right normal on both side and caps.
            n = (p - closestOnAxis(p)).normalized();
            break;
        }
        default: {
            // Bullet walks a heightfield cell by cell along the whole ray it is given, so the ray
            // is first cut to the shape's bounds: a long ray costs what its part over the shape does.
            float enter, leave;
            if (!clipToBounds(shape, pose, from, dir, maxT, enter, leave)) return false;
            btVector3 a = from + dir * enter, b = from + dir * leave;
            btTransform rayFrom(btQuaternion::getIdentity(), a), rayTo(btQuaternion::getIdentity(), b);
            btCollisionObject probe;
            probe.setCollisionShape(const_cast<btCollisionShape*>(shape));
            probe.setWorldTransform(pose);
            btCollisionWorld::ClosestRayResultCallback result(a, b);
            btCollisionWorld::rayTestSingle(rayFrom, rayTo, &probe, const_cast<btCollisionShape*>(shape), pose, result);
            if (!result.hasHit()) return false;
            // The fraction refers to the cut segment: with enter 40, leave 60 and fraction 0.25, t
            // is 45.
            t = enter + result.m_closestHitFraction * (leave - enter);
            normal = result.m_hitNormalWorld.normalized();
            return true;
        }
    }
    // The primitive cases ignore maxT while solving, so the limit is applied here.
    if (hitT > maxT) return false;
    t = hitT;
    normal = pose.getBasis() * n;
    return true;
}

}  // namespace

bool World::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
                    bool hitTriggers, const Rigidbody* ignore) {
    if (!ignore) {  // wheel probes run inside the step, already in sync
        // Reconciling comes first so that pose syncing works on the current set of objects. A
        // caller passing `ignore` skips both and must already be in sync.
        if (dirty_) reconcile();
        syncPoses();
    }
    float length = glm::length(direction);
    // Written as negated comparisons so that NaN is rejected too. An infinite maxDistance passes,
    // since the reach below caps it.
    if (!(length > 0) || !(maxDistance > 0) || !std::isfinite(length)) return false;
    Vec3 dir = direction / length;
    btVector3 lo, hi;
    broadphase_->getBroadphaseAabb(lo, hi);
    float reach = 0;
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: 5 gives high x, low y, high z. The farthest corner
        // bounds the distance to anything in the broadphase.
        Vec3 corner(i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z());
        reach = std::max(reach, glm::length(corner - origin));
    }
    float distance = std::min(maxDistance, reach + 1.0f);  // nothing lies beyond the world's bounds
    if (!std::isfinite(distance)) distance = std::numeric_limits<float>::max() / 4;  // bounds beyond float
    btVector3 from = bt(origin), d = bt(dir), to = bt(origin + dir * distance);

    BoundsAlongRay bounds;
    for (int i = 0; i < 3; ++i) {
        // The callback's inverse direction, signs and length must be filled in before rayTest,
        // which uses them to cull tree nodes.
        bounds.m_rayDirectionInverse[i] = d[i] == 0 ? BT_LARGE_FLOAT : 1 / d[i];
        bounds.m_signs[i] = bounds.m_rayDirectionInverse[i] < 0;
    }
    bounds.m_lambda_max = distance;
    broadphase_->rayTest(from, to, bounds);

    float best = distance;
    Collider* found = nullptr;
    btVector3 normal(0, 1, 0);
    auto consider = [&](Collider* c, const btCollisionShape* shape, const btTransform& pose) {
        // The layer is that of the collider's own object, so children of one body can be filtered
        // separately.
        if (!c || !layerIn(layerMask, c->gameObject().layer())) return;
        float t;
        btVector3 n;
        // Passing the best distance so far as the limit lets each hit shorten the search for the
        // shapes that follow.
        if (rayShape(shape, pose, from, d, best, t, n) && t <= best) {
            best = t;
            found = c;
            normal = n;
        }
    };
    for (const btCollisionObject* object : bounds.objects) {
        const Entity* e = entityOf(object);
        // Comparing the entity's body also skips triggers carried by the ignored body.
        if (!e || (ignore && e->body == ignore)) continue;
        if (!hitTriggers && e->kind == EntityKind::Trigger) continue;
        if (e->kind == EntityKind::Body) {
            const Body& b = *e->bodyState;
            // Such a body has no solid colliders, so there is nothing of it to hit.
            if (b.shapeless) continue;
            // Children are tested one by one, each at the body's pose times its own, so the hit
            // names the exact collider.
            for (int i = 0; i < b.compound->getNumChildShapes(); ++i)
                consider(b.children[i].collider, b.compound->getChildShape(i),
                         object->getWorldTransform() * b.compound->getChildTransform(i));
        } else {
            consider(e->collider, object->getCollisionShape(), object->getWorldTransform());
        }
    }
    // On a miss `hit` keeps whatever the caller had in it.
    if (!found) return false;
    hit.distance = best;
    hit.point = origin + dir * best;
    hit.normal = glm::normalize(vec(normal));
    hit.collider = found;
    hit.gameObject = Ref<GameObject>(&found->gameObject());
    hit.rigidbody = found->attached_;
    return true;
}

}  // namespace sky::physics_detail
