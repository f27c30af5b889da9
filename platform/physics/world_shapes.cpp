// Shapes: what each collider becomes in Bullet, and the collision objects of colliders that are
// not part of a body.
#include "platform/physics/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"
#include "platform/physics/world_internal.h"

namespace sky::physics_detail {

// ---- building

Rigidbody* World::ownerOf(const GameObject& object) const {
    // The walk starts at the object itself, so a body beside the collider is found before one on a
    // parent. A Rigidbody with no body_, or one in another world, is passed over and the search
    // goes on upwards; null means no body here carries the object.
    for (const GameObject* o = &object; o; o = o->parent())
        for (const auto& component : o->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(component.get()); rb && rb->body_ && rb->world_ == this)
                return rb;
    return nullptr;
}

// Gathers the fields a shape is built from. The slots a, b and c mean something different for each
// kind, so kind must stay in the key: a sphere and a capsule of one radius would otherwise share
// b.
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
            // A mesh is told apart by its name, size and counts, not by reading its vertices. The
            // index count is multiplied so that its bits spread over the whole word before they
            // are mixed with the name's hash.
            key.generation = std::hash<std::string>()(mesh.mesh) ^ (mesh.triangles.size() * 0x9e3779b97f4a7c15ull);
            break;
        }
        case Collider::Kind::Terrain:
            if (auto* terrain = c.gameObject().getComponent<Terrain>()) {
                // Called for its effect, the result being dropped: generation() must be read after
                // it.
                terrain->heights();
                key.generation = terrain->generation();
            }
            break;
    }
    return key;
}

// The offset returned is scaled but not rotated; colliderWorldPose turns it. A collider that
// cannot have a shape gives an empty BuiltShape, which createEntity takes as the sign to make no
// entity.
BuiltShape World::buildShape(Collider& c) {
    BuiltShape out;
    Vec3 scale = glm::abs(c.transform().lossyScale());
    float maxScale = std::max({scale.x, scale.y, scale.z});
    out.offset = c.center * scale;
    // The id goes into warned_ on the first failure, so a collider that fails at each rebuild is
    // logged once, with the first reason only.
    auto idle = [&](const std::string& why) {
        if (warned_.insert(c.id_).second) Log::info("physics: " + kindName(c) + " on " + c.gameObject().path() + " " + why);
        return BuiltShape{};
    };
    switch (c.kind()) {
        case Collider::Kind::Box: {
            // Bullet takes half extents: a side of 2 under a scale of 3 gives 3.
            Vec3 half = glm::abs(static_cast<BoxCollider&>(c).size) * scale * 0.5f;
            out.shape = std::make_unique<btBoxShape>(bt(half));
            break;
        }
        case Collider::Kind::Sphere:
            // A sphere stays round under uneven scale, so the largest axis sets its radius.
            out.shape = std::make_unique<btSphereShape>(std::abs(static_cast<SphereCollider&>(c).radius) * maxScale);
            break;
        case Collider::Kind::Capsule: {
            auto& cap = static_cast<CapsuleCollider&>(c);
            int axis = std::clamp(cap.direction, 0, 2);
            float along = scale[axis];
            float across = std::max(scale[(axis + 1) % 3], scale[(axis + 2) % 3]);
            float radius = std::abs(cap.radius) * across;
            // Bullet's capsule height leaves out the two caps. Height 2 and radius 0.5 leave a
            // cylinder of 1; height 0.8 would leave -0.2, so it becomes 0 and the capsule is a
            // sphere.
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
                // Bits 0, 1 and 2 of i choose the side in x, y and z: corner 5 is (0.5, -0.5,
                // 0.5). The triangles below index the corners by this numbering.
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
            // The indices are checked before the loop below, which reads three at a time and uses
            // them on vertices without a check of its own.
            if (triangles.empty() || triangles.size() % 3 != 0) return idle("needs three indices per triangle");
            for (int index : triangles)
                if (index < 0 || static_cast<size_t>(index) >= vertices.size())
                    return idle("has a triangle index out of range: " + std::to_string(index));
            out.mesh = std::make_unique<btTriangleMesh>();
            // The signed scale, unlike the magnitudes used for the other kinds: a negative axis
            // mirrors the triangles.
            Vec3 k = m.size * c.transform().lossyScale();
            for (size_t i = 0; i < triangles.size(); i += 3)
                out.mesh->addTriangle(bt(vertices[triangles[i]] * k), bt(vertices[triangles[i + 1]] * k),
                                      bt(vertices[triangles[i + 2]] * k));
            // The shape refers to the triangle mesh and does not copy it, so both travel in one
            // BuiltShape and the mesh must live as long as the shape.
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
            // Bullet keeps the pointer to the samples, so out.heights must not be resized or
            // refilled while this shape is in use.
            auto field = std::make_unique<btHeightfieldTerrainShape>(n, n, out.heights.data(), minH, maxH, 1, true);
            float cell = terrain->cellSize();
            field->setLocalScaling(btVector3(cell * scale.x, scale.y, cell * scale.z));
            field->buildAccelerator();
            // Bullet centres a height field on its own origin, in height as well, while the
            // terrain starts at a corner. For size 100 and heights from 0 to 20 the shift is (50,
            // 10, 50), before scale.
            out.offset += Vec3(terrain->size * 0.5f, (minH + maxH) * 0.5f, terrain->size * 0.5f) * scale;
            out.shape = std::move(field);
            break;
        }
    }
    // A shape no world can hold (sizes within bounds, scaled beyond them) would stretch the
    // world's bounds and every query sized by them; it is left out.
    btVector3 lo, hi;
    out.shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 extent = lo.absolute();
    extent.setMax(hi.absolute());
    float reach = extent[extent.maxAxis()] + glm::length(out.offset);
    // Reach is the farthest the bounds extend along one axis plus the length of the offset. The
    // test is a negated <= so that a NaN reach is refused too.
    if (!(reach <= kMaxWorldLength)) return idle("is larger than a world can hold; it is left out");
    return out;
}

// The offset already holds the scale, so it is only rotated here; scaling it again would move the
// shape off its centre.
btTransform World::colliderWorldPose(const Collider& c, Vec3 offset) const {
    const Transform& t = c.transform();
    Quat q = t.rotation();
    return btTransform(bt(q), bt(t.position() + q * offset));
}

// Makes the collision object of a collider, fixed in place without a carrier and kinematic with
// one. Bullet holds raw pointers to the object, its shape and the entity, which is why each entity
// has its own allocation: growing entities_ moves the pointers, not the entities.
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
        // The pose relative to the carrier, so that the carrier's pose times local gives the world
        // pose again.
        e->local = poseOf(carrier->transform()).inverse() * world;
        e->stamp = chainStamp(&c.gameObject(), &carrier->gameObject());
    } else {
        object.setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
        object.setActivationState(ISLAND_SLEEPING);
        e->stamp = chainStamp(&c.gameObject(), nullptr);
    }
    // Set before the object is added, since Bullet computes its bounds for the broadphase from
    // this pose on adding.
    object.setWorldTransform(world);
    object.setInterpolationWorldTransform(world);
    dynamics_->addCollisionObject(&object);
    e->inWorld = true;
    c.entity_ = e.get();
    e->slot = entities_.size();
    entities_.push_back(std::move(e));
}

// Does nothing for a collider without an entity, such as one whose shape was refused. The object
// leaves the world before it is freed, as the world holds a raw pointer to it.
void World::destroyEntity(Collider& c) {
    Entity* e = c.entity_;
    if (!e) return;
    if (e->inWorld) dynamics_->removeCollisionObject(e->object.get());
    c.entity_ = nullptr;
    // Swapped with the last: the order of entities means nothing, and a teardown destroys them all.
    size_t slot = e->slot;
    // This frees the entity unless it is the last, so e must not be used from here on. With four
    // entities and slot 1, entity 3 moves to 1 and takes that slot number; for the last, the move
    // onto itself changes nothing and pop_back frees it.
    entities_[slot] = std::move(entities_.back());
    entities_[slot]->slot = slot;
    entities_.pop_back();
}

}  // namespace sky::physics_detail
