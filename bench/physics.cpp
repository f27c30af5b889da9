// Cost of one physics step in a flight-like world: one plane (a 4-box compound on 3 wheels)
// rolling under thrust on a runway, a 257 × 257 heightfield, 40 static boxes, 30 trigger
// volumes and one downward ray per step; against raw Bullet stepping the same shapes.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/register.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/physics/wheel_collider.h"

namespace {

using sky::Vec3;

constexpr float kDt = 0.02f;
// On a mass of 1000 this accelerates the plane by 4 units per second squared, before drag.
constexpr float kThrust = 4000;
// The runway's top is at y = 0 and the wheel spots sit 0.8 below the plane's origin, so they start
// at 0.4. With a reach of 0.8 the wheels touch from the first step.
const Vec3 kStart(0, 1.2f, -900);

struct Part {
    Vec3 centre, size;
};
// Centres are relative to the plane and sizes are full extents. The wrapped colliders take them as
// they are; raw Bullet needs them halved.
const Part kPlaneParts[] = {{{0, 0, 0}, {1.6f, 1.6f, 10}},   // fuselage
                            {{0, 0, 0.5f}, {12, 0.2f, 2}},   // wings
                            {{0, 0.3f, -4.5f}, {4, 0.15f, 1}},  // tailplane
                            {{0, 1.2f, -4.5f}, {0.15f, 1.5f, 1}}};  // fin
const Vec3 kWheelSpots[] = {{0, -0.8f, 3}, {-1.5f, -0.8f, -0.5f}, {1.5f, -0.8f, -0.5f}};
// The wrapped wheel splits this into radius 0.4 and suspension 0.4; the raw wheel uses it whole as
// its ray length.
constexpr float kWheelReach = 0.8f;  // radius + suspension

// Boxes alternate sides of the runway: i = 1 gives x = 40, z = -950 and i = 2 gives x = -40, z =
// -900. Both callers start at 1, and the runway itself makes the fortieth static box.
Vec3 staticBoxPosition(int i) { return {i % 2 ? 40.0f : -40.0f, 5, -1000 + i * 50.0f}; }
// The volumes are 20 tall and centred at y = 30, so their undersides at 20 clear a plane rolling
// on the runway.
Vec3 triggerPosition(int i) { return {0, 30, -800 + i * 60.0f}; }

void BM_PhysicsStepWrapped(benchmark::State& state) {
    sky::Engine engine;
    sky::registerPhysics(engine.registry());
    auto& ground = engine.createObject("Terrain");
    ground.transform().setPosition({-1000, -60, -1000});
    auto& terrain = ground.addComponent<sky::Terrain>();
    terrain.size = 2000;
    terrain.height = 50;
    terrain.resolution = 257;
    ground.addComponent<sky::TerrainCollider>();
    auto& runway = engine.createObject("Runway");
    runway.transform().setPosition({0, -0.5f, 0});
    runway.addComponent<sky::BoxCollider>().size = {30, 1, 2000};
    for (int i = 1; i < 40; ++i) {
        auto& o = engine.createObject("Box" + std::to_string(i));
        o.transform().setPosition(staticBoxPosition(i));
        o.addComponent<sky::BoxCollider>().size = {10, 10, 10};
    }
    for (int i = 0; i < 30; ++i) {
        auto& o = engine.createObject("Ring" + std::to_string(i));
        o.setLayer(sky::kIgnoreRaycastLayer);
        o.transform().setPosition(triggerPosition(i));
        auto& c = o.addComponent<sky::BoxCollider>();
        c.size = {20, 20, 2};
        c.isTrigger = true;
    }
    auto& plane = engine.createObject("Plane");
    plane.transform().setPosition(kStart);
    auto& rb = plane.addComponent<sky::Rigidbody>();
    rb.mass = 1000;
    rb.drag = 0.05f;
    for (const Part& p : kPlaneParts) {
        auto& c = plane.addComponent<sky::BoxCollider>();
        c.center = p.centre;
        c.size = p.size;
    }
    for (Vec3 spot : kWheelSpots) {
        auto& w = engine.createObject("Wheel", &plane);
        // Adding the start to a local spot gives the right place only because the plane is still
        // unrotated at the start.
        w.transform().setPosition(kStart + spot);
        auto& wheel = w.addComponent<sky::WheelCollider>();
        wheel.radius = 0.4f;
        wheel.suspensionDistance = kWheelReach - 0.4f;
    }
    auto& physics = engine.service<sky::Physics>();
    // Fifty steps of 0.02 are one simulated second, kept out of the timing. Stepping the service
    // directly also leaves the rest of an engine frame out of the measurement.
    for (int i = 0; i < 50; ++i) physics.physicsStep(kDt);  // settle on the wheels
    int hits = 0;
    for (auto _ : state) {
        rb.addForce(plane.transform().forward() * kThrust);
        physics.physicsStep(kDt);
        sky::RaycastHit hit;
        // Starting 10 below the plane puts the origin under both the plane's own boxes and the
        // runway, whose underside is at -1, so the ray goes on to the terrain.
        hits += physics.raycast(plane.transform().position() - Vec3(0, 10, 0), {0, -1, 0}, hit);
        // The reset comes halfway along the runway. Without any drag, 900 units at 4 per second
        // squared take about 21 seconds, or 1,060 steps. Both velocities must be cleared too, or
        // the next run would start at the old speed.
        if (plane.transform().position().z > 0) {  // back to the start of the runway
            plane.transform().setPosition(kStart);
            plane.transform().setRotation(sky::Quat(1, 0, 0, 0));
            rb.setVelocity(Vec3(0));
            rb.setAngularVelocity(Vec3(0));
        }
    }
    // Average per step: 1 means every ray hit something.
    state.counters["rayHits"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_PhysicsStepWrapped)->Unit(benchmark::kMicrosecond);

// Argument 1: the same broadphase care the wrapper takes (static bounds updated only when
// moved, static objects asleep); 0: Bullet's defaults.
void BM_PhysicsStepRawBullet(benchmark::State& state) {
    const bool tuned = state.range(0) != 0;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    // With this off, Bullet refreshes the bounds of active objects only. It saves work just
    // because the static objects are also marked asleep in addStatic; by default they count as
    // active.
    world.setForceUpdateAllAabbs(!tuned);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    // Takes ownership of the shape. A trigger still produces overlaps, but the flag stops it from
    // pushing the plane.
    auto addStatic = [&](btCollisionShape* shape, btVector3 at, bool trigger) {
        shapes.emplace_back(shape);
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shape);
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        if (trigger) o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        if (tuned) o->setActivationState(ISLAND_SLEEPING);
        world.addCollisionObject(o.get());
        objects.push_back(std::move(o));
    };
    sky::Terrain terrain;  // the same heights, made without the engine
    terrain.size = 2000;
    terrain.height = 50;
    terrain.resolution = 257;
    // The heightfield shape keeps a pointer to these samples instead of copying them, so the
    // vector must stay alive and unresized while the world is stepped.
    std::vector<float> heights = terrain.heights();
    auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    auto* field = new btHeightfieldTerrainShape(257, 257, heights.data(), *lo, *hi, 1, true);
    // 257 samples have 256 gaps between them, so each cell is 2000 / 256 = 7.8125 wide.
    field->setLocalScaling(btVector3(2000.0f / 256, 1, 2000.0f / 256));
    field->buildAccelerator();
    // Bullet centres a heightfield on the middle of its height range, so the middle is added back.
    // With heights from 0 to 50 the shape goes at -35, which puts height 0 at -60, as in the
    // wrapped world.
    addStatic(field, btVector3(0, -60 + (*lo + *hi) / 2, 0), false);
    addStatic(new btBoxShape(btVector3(15, 0.5f, 1000)), btVector3(0, -0.5f, 0), false);
    for (int i = 1; i < 40; ++i) {
        Vec3 p = staticBoxPosition(i);
        addStatic(new btBoxShape(btVector3(5, 5, 5)), btVector3(p.x, p.y, p.z), false);
    }
    for (int i = 0; i < 30; ++i) {
        Vec3 p = triggerPosition(i);
        addStatic(new btBoxShape(btVector3(10, 10, 1)), btVector3(p.x, p.y, p.z), true);
    }
    btCompoundShape compound;
    for (const Part& p : kPlaneParts) {
        shapes.emplace_back(new btBoxShape(btVector3(p.size.x, p.size.y, p.size.z) * 0.5f));
        compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(p.centre.x, p.centre.y, p.centre.z)),
                               shapes.back().get());
    }
    btVector3 inertia;
    // Without this the inertia passed to the body would be unset; Bullet doesn't work it out from
    // the shape by itself.
    compound.calculateLocalInertia(1000, inertia);
    btRigidBody plane(btRigidBody::btRigidBodyConstructionInfo(1000, nullptr, &compound, inertia));
    btTransform start(btQuaternion::getIdentity(), btVector3(kStart.x, kStart.y, kStart.z));
    plane.setWorldTransform(start);
    // Bullet may put a slow body to sleep, and applying a force doesn't wake it.
    plane.setActivationState(DISABLE_DEACTIVATION);
    plane.setDamping(0.05f, 0.05f);
    world.addRigidBody(&plane);
    // Plain spring-damper wheels with side grip: one ray each past the plane's own shapes.
    struct PastSelf : btCollisionWorld::ClosestRayResultCallback {
        using ClosestRayResultCallback::ClosestRayResultCallback;
        // The front wheel's ray starts on the underside of the fuselage box, so without this test
        // it could hit the plane itself.
        const btCollisionObject* self = nullptr;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return proxy->m_clientObject != self && ClosestRayResultCallback::needsCollision(proxy);
        }
    };
    auto wheels = [&]() {
        for (Vec3 spot : kWheelSpots) {
            btVector3 from = plane.getWorldTransform() * btVector3(spot.x, spot.y, spot.z);
            btVector3 down = plane.getWorldTransform().getBasis() * btVector3(0, -1, 0);
            btVector3 to = from + down * kWheelReach;
            PastSelf ray(from, to);
            ray.self = &plane;
            world.rayTest(from, to, ray);
            if (!ray.hasHit()) continue;
            btVector3 arm = ray.m_hitPointWorld - plane.getWorldTransform().getOrigin();
            // A hit halfway along the ray gives (1 - 0.5) * 0.8 = 0.4, and with no vertical speed
            // a spring force of 35000 * 0.4 = 14000. Speed along the normal is positive when
            // rising, so damping weakens the push then and strengthens it when sinking.
            float compression = (1 - ray.m_closestHitFraction) * kWheelReach;
            float speed = plane.getVelocityInLocalPoint(arm).dot(ray.m_hitNormalWorld);
            plane.applyForce(ray.m_hitNormalWorld * (35000 * compression - 4500 * speed), arm);
            btVector3 right = plane.getWorldTransform().getBasis() * btVector3(1, 0, 0);
            float slip = plane.getVelocityInLocalPoint(arm).dot(right);
            // Aims to remove half the sideways slip in one step, taking a third of the mass per
            // wheel. A slip of 0.3 gives a force of 2500, which over 0.02 seconds is an impulse of
            // 50, half of the 100 that would stop it.
            plane.applyForce(right * (-slip * (1000.0f / 3) / kDt * 0.5f), arm);
        }
    };
    for (int i = 0; i < 50; ++i) {
        wheels();
        // Zero substeps makes Bullet advance by exactly the given time in a single step. It clears
        // applied forces afterwards, so the wheel forces and thrust have to be applied again
        // before each step.
        world.stepSimulation(kDt, 0, kDt);
    }
    int hits = 0;
    for (auto _ : state) {
        wheels();
        plane.applyCentralForce(plane.getWorldTransform().getBasis() * btVector3(0, 0, kThrust));
        world.stepSimulation(kDt, 0, kDt);
        btVector3 from = plane.getWorldTransform().getOrigin() - btVector3(0, 10, 0);
        btCollisionWorld::ClosestRayResultCallback ray(from, from - btVector3(0, 1e4f, 0));
        world.rayTest(from, ray.m_rayToWorld, ray);
        hits += ray.hasHit();
        if (plane.getWorldTransform().getOrigin().z() > 0) {
            plane.setWorldTransform(start);
            plane.setLinearVelocity(btVector3(0, 0, 0));
            plane.setAngularVelocity(btVector3(0, 0, 0));
        }
    }
    state.counters["rayHits"] = double(hits) / double(state.iterations());
    // The body, objects and shapes are declared after the world and so are destroyed before it.
    // They must be removed first, or the world's destructor would reach freed objects.
    world.removeRigidBody(&plane);
    for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(BM_PhysicsStepRawBullet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
