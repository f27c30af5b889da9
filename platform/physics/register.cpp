// The physics component types as scene files name them.
#include "platform/physics/register.h"

#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"

namespace sky {

namespace {

// Lengths and offsets are bounded (kMaxWorldLength): a collider a world cannot hold is a load
// error naming the field, not a world whose bounds reach the far object.
template <class T>
TypeBuilder<T>& colliderFields(TypeBuilder<T>& b) {
    return b.bounded("center", &Collider::center).field("isTrigger", &Collider::isTrigger);
}

// Read with the scene, so a height map that cannot be used stops the load and is named.
void readHeightmap(Terrain& terrain, const Json& j, LoadContext& ctx) {
    std::string name;
    readField(name, j, ctx);
    try {
        terrain.loadHeightmap(name, ctx.engine.config().assetsDir);
    } catch (const std::runtime_error& e) {
        ctx.fail(e.what());
    }
}

}  // namespace

void registerPhysics(Registry& registry) {
    registry.add<Rigidbody>("Rigidbody")
        .field("mass", &Rigidbody::mass)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("useGravity", &Rigidbody::useGravity)
        .property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::setKinematic);

    auto box = registry.add<BoxCollider>("BoxCollider");
    colliderFields(box).bounded("size", &BoxCollider::size);
    auto sphere = registry.add<SphereCollider>("SphereCollider");
    colliderFields(sphere).bounded("radius", &SphereCollider::radius);
    auto capsule = registry.add<CapsuleCollider>("CapsuleCollider");
    colliderFields(capsule)
        .bounded("radius", &CapsuleCollider::radius)
        .bounded("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction);
    auto mesh = registry.add<MeshCollider>("MeshCollider");
    colliderFields(mesh)
        .field("mesh", &MeshCollider::mesh)
        .bounded("size", &MeshCollider::size)
        .bounded("vertices", &MeshCollider::vertices)
        .field("triangles", &MeshCollider::triangles);
    auto terrainCollider = registry.add<TerrainCollider>("TerrainCollider");
    colliderFields(terrainCollider);

    registry.add<WheelCollider>("WheelCollider")
        .bounded("radius", &WheelCollider::radius)
        .bounded("suspensionDistance", &WheelCollider::suspensionDistance)
        .field("spring", &WheelCollider::spring)
        .field("damper", &WheelCollider::damper)
        .field("forwardFriction", &WheelCollider::forwardFriction)
        .field("sideFriction", &WheelCollider::sideFriction)
        .field("motorTorque", &WheelCollider::motorTorque)
        .field("brakeTorque", &WheelCollider::brakeTorque);

    registry.add<Terrain>("Terrain")
        .bounded("size", &Terrain::size)
        .bounded("height", &Terrain::height)
        .field("resolution", &Terrain::resolution)
        .field("seed", &Terrain::seed)
        .bounded("seaLevel", &Terrain::seaLevel)
        .custom("heightmap", readHeightmap, [](const Terrain& t, const Registry& r) { return writeField(t.heightmap, r); });
}

}  // namespace sky
