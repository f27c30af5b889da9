// Colliders: box, sphere, capsule, static triangle mesh and heightfield terrain. A collider on a
// body's object or below it is part of that body; one without a body is static. Any may be a
// trigger. Layer and tag come from the collider's object.
#pragma once

#include <string>
#include <vector>

#include "platform/core/object.h"

namespace sky {

class Rigidbody;

namespace physics_detail {
class World;
struct Entity;
}  // namespace physics_detail

class Collider : public Component {
public:
    enum class Kind { Box, Sphere, Capsule, Mesh, Terrain };

    ~Collider() override;

    Vec3 center{0};  // local offset of the shape
    bool isTrigger = false;

    Kind kind() const { return kind_; }
    // The body this collider is part of, or nullptr when static.
    Rigidbody* attachedRigidbody() const;

    void onEnable() override;
    void onDisable() override;

protected:
    explicit Collider(Kind kind) : kind_(kind) {}

private:
    friend class physics_detail::World;

    Kind kind_;
    physics_detail::World* world_ = nullptr;
    physics_detail::Entity* entity_ = nullptr;  // own collision object (static or trigger)
    Rigidbody* attached_ = nullptr;
    uint64_t id_ = 0;
    size_t slot_ = 0;  // index in the world's list of colliders
};

class BoxCollider : public Collider {
public:
    BoxCollider() : Collider(Kind::Box) {}
    Vec3 size{1};  // full extents, local
};

class SphereCollider : public Collider {
public:
    SphereCollider() : Collider(Kind::Sphere) {}
    float radius = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    CapsuleCollider() : Collider(Kind::Capsule) {}
    float radius = 0.5f;
    float height = 2;   // end to end, caps included
    int direction = 1;  // axis: 0 x, 1 y, 2 z
};

// A static triangle mesh: the built-in "box" or "plane" (1 × 1, on local xz), or the given
// vertices and triangles (three indices each). Not simulated as part of a rigid body.
class MeshCollider : public Collider {
public:
    MeshCollider() : Collider(Kind::Mesh) {}
    std::string mesh;
    Vec3 size{1};  // scale applied to the vertices
    std::vector<Vec3> vertices;
    std::vector<int> triangles;
};

// The heightfield of the Terrain on the same object.
class TerrainCollider : public Collider {
public:
    TerrainCollider() : Collider(Kind::Terrain) {}
};

}  // namespace sky
