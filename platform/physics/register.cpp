// The physics component types as scene files name them.
#include "platform/physics/register.h"

#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"

namespace sky {

namespace {

// Registers the fields that live in the Collider base, then hands the builder back so the caller
// can chain those of its own type. T stays the concrete collider while the member pointers belong
// to the base.
template <class T>
TypeBuilder<T>& colliderFields(TypeBuilder<T>& b) {
    return b.field("center", &Collider::center).field("isTrigger", &Collider::isTrigger);
}

}  // namespace

void registerPhysics(Registry& registry) {
    // isKinematic goes through its setter, not a plain field, so that loading it also clears
    // velocities and forces and tells the world.
    registry.add<Rigidbody>("Rigidbody")
        .field("mass", &Rigidbody::mass)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("useGravity", &Rigidbody::useGravity)
        .property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::setKinematic);

    // Builders for colliders are kept in named locals because colliderFields takes a non-const
    // reference, which cannot bind to a temporary.
    auto box = registry.add<BoxCollider>("BoxCollider");
    colliderFields(box).field("size", &BoxCollider::size);
    auto sphere = registry.add<SphereCollider>("SphereCollider");
    colliderFields(sphere).field("radius", &SphereCollider::radius);
    auto capsule = registry.add<CapsuleCollider>("CapsuleCollider");
    colliderFields(capsule)
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
    auto mesh = registry.add<MeshCollider>("MeshCollider");
    colliderFields(mesh)
        .field("mesh", &MeshCollider::mesh)
        .field("size", &MeshCollider::size)
        .field("vertices", &MeshCollider::vertices)
        .field("triangles", &MeshCollider::triangles);
    // It has no fields beyond the shared ones; the shape comes from the Terrain on the same
    // object.
    auto terrainCollider = registry.add<TerrainCollider>("TerrainCollider");
    colliderFields(terrainCollider);

    // Settings are registered, while results such as grounded_, compression_ and rpm_ are left
    // out, since they are state and not scene data.
    registry.add<WheelCollider>("WheelCollider")
        .field("radius", &WheelCollider::radius)
        .field("suspensionDistance", &WheelCollider::suspensionDistance)
        .field("spring", &WheelCollider::spring)
        .field("damper", &WheelCollider::damper)
        .field("forwardFriction", &WheelCollider::forwardFriction)
        .field("sideFriction", &WheelCollider::sideFriction)
        .field("motorTorque", &WheelCollider::motorTorque)
        .field("brakeTorque", &WheelCollider::brakeTorque);

    // These are plain fields with no setter: Terrain::heights() notices a change by comparing them
    // with the values it last built from. seaLevel is not compared, as it does not alter the grid.
    registry.add<Terrain>("Terrain")
        .field("size", &Terrain::size)
        .field("height", &Terrain::height)
        .field("resolution", &Terrain::resolution)
        .field("seed", &Terrain::seed)
        .field("seaLevel", &Terrain::seaLevel)
        .field("heightmap", &Terrain::heightmap);
}

}  // namespace sky
