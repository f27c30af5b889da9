// Physics components from scene files, terrain, meshes and the exactness of the shapes.
#include <cmath>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

TEST_F(PhysicsTest, EveryTypeLoadsFromASceneWithItsFields) {
    world.loadJson(R"({ "scene": "PhysicsFields", "objects": [
      { "name": "Ground", "components": [
          { "type": "Terrain", "size": 200, "height": 30, "resolution": 65, "seed": 7, "seaLevel": 4 },
          { "type": "TerrainCollider" } ] },
      { "name": "Runway", "tag": "Runway", "position": [0, 50, 0], "components": [
          { "type": "BoxCollider", "center": [0, -0.5, 0], "size": [30, 1, 300] } ] },
      { "name": "Ramp", "position": [60, 50, 0], "components": [
          { "type": "MeshCollider", "vertices": [[0,0,0],[10,0,0],[0,0,10]], "triangles": [0, 1, 2],
            "size": [2, 1, 2], "center": [1, 0, 0] } ] },
      { "name": "Plane", "tag": "Plane", "position": [0, 52, 0], "components": [
          { "type": "Rigidbody", "mass": 800, "drag": 0.1, "angularDrag": 0.2, "useGravity": false,
            "isKinematic": true } ],
        "children": [
          { "name": "Body", "components": [
              { "type": "CapsuleCollider", "radius": 0.6, "height": 8, "direction": 2 } ] },
          { "name": "Nose", "position": [0, -1, 3], "components": [
              { "type": "SphereCollider", "radius": 0.4, "isTrigger": true },
              { "type": "WheelCollider", "radius": 0.35, "suspensionDistance": 0.25, "spring": 9000,
                "damper": 700, "forwardFriction": 0.8, "sideFriction": 1.5, "motorTorque": 0.18,
                "brakeTorque": 50 } ] } ] } ] })");

    auto& terrain = world.component<Terrain>("/Ground");
    EXPECT_EQ(terrain.size, 200);
    EXPECT_EQ(terrain.height, 30);
    EXPECT_EQ(terrain.resolution, 65);
    EXPECT_EQ(terrain.seed, 7);
    EXPECT_EQ(terrain.seaLevel, 4);
    auto& box = world.component<BoxCollider>("/Runway");
    EXPECT_EQ(box.center, Vec3(0, -0.5f, 0));
    EXPECT_EQ(box.size, Vec3(30, 1, 300));
    auto& rb = world.component<Rigidbody>("/Plane");
    EXPECT_EQ(rb.mass, 800);
    EXPECT_FLOAT_EQ(rb.drag, 0.1f);
    EXPECT_FLOAT_EQ(rb.angularDrag, 0.2f);
    EXPECT_FALSE(rb.useGravity);
    EXPECT_TRUE(rb.isKinematic());
    auto& capsule = world.component<CapsuleCollider>("/Plane/Body");
    EXPECT_FLOAT_EQ(capsule.radius, 0.6f);
    EXPECT_EQ(capsule.height, 8);
    EXPECT_EQ(capsule.direction, 2);
    EXPECT_TRUE(world.component<SphereCollider>("/Plane/Nose").isTrigger);
    auto& wheel = world.component<WheelCollider>("/Plane/Nose");
    EXPECT_FLOAT_EQ(wheel.radius, 0.35f);
    EXPECT_FLOAT_EQ(wheel.suspensionDistance, 0.25f);
    EXPECT_EQ(wheel.spring, 9000);
    EXPECT_EQ(wheel.damper, 700);
    EXPECT_FLOAT_EQ(wheel.forwardFriction, 0.8f);
    EXPECT_FLOAT_EQ(wheel.sideFriction, 1.5f);
    EXPECT_FLOAT_EQ(wheel.motorTorque, 0.18f);
    EXPECT_EQ(wheel.brakeTorque, 50);

    // A frame runs before the attachments are checked. The capsule and the wheel sit on children
    // and must find the Rigidbody on their parent, while the runway has none above it and must
    // report null.
    world.runFrames(1);
    EXPECT_EQ(capsule.attachedRigidbody(), &rb);
    EXPECT_EQ(wheel.attachedRigidbody(), &rb);
    EXPECT_EQ(box.attachedRigidbody(), nullptr);

    RaycastHit hit;
    // At z 10 the ray passes in front of the plane's colliders: the capsule is 8 long around z 0
    // and so reaches 4 at most, and the nose parts sit at z 3. The runway's top is 50 - 0.5 + 0.5
    // = 50.
    ASSERT_TRUE(physics().raycast({0, 60, 10}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.gameObject->name(), "Runway");
    EXPECT_NEAR(hit.point.y, 50, 1e-4);
    // The ramp triangle, scaled by 2 along x and z and shifted by the centre.
    ASSERT_TRUE(physics().raycast({63, 60, 3}, {0, -1, 0}, hit));
    // The ray is at (3, 3) from the ramp's origin. The scaled triangle has its corner at (1, 0)
    // and legs of 20, and (3 - 1) / 20 + 3 / 20 = 0.25 is below 1, so the point lies inside. The
    // vertex order makes the face normal point down, so this hit from above also shows that a mesh
    // collider is struck from its back side.
    EXPECT_EQ(hit.gameObject->name(), "Ramp");
    EXPECT_NEAR(hit.point.y, 50, 1e-4);
    EXPECT_FALSE(physics().raycast({63 + 20, 51, 3}, {0, -1, 0}, hit, 0.5f));
}

// A value of the wrong type must throw instead of being converted: text where a vector belongs,
// and the number 3 where a bool belongs.
TEST_F(PhysicsTest, BadPhysicsFieldsStopTheLoad) {
    EXPECT_THROW(world.loadJson(R"({ "scene": "Bad", "objects": [ { "name": "A", "components": [
        { "type": "BoxCollider", "size": "big" } ] } ] })"),
                 SceneError);
    EXPECT_THROW(world.loadJson(R"({ "scene": "Bad", "objects": [ { "name": "A", "components": [
        { "type": "Rigidbody", "isKinematic": 3 } ] } ] })"),
                 SceneError);
}

TEST_F(PhysicsTest, TerrainColliderFollowsTheDrawnHeights) {
    // The terrain extends from the object's position towards +x and +z, so this offset centres the
    // 200 wide square on the origin. A terrain point p is at world p - 100, and world heights are
    // 5 lower than heightAt returns.
    GameObject& ground = object("Ground", {-100, -5, -100});
    auto& terrain = ground.addComponent<Terrain>();
    terrain.size = 200;
    terrain.height = 40;
    terrain.resolution = 257;
    terrain.seed = 3;
    ground.addComponent<TerrainCollider>();
    ASSERT_EQ(terrain.heights().size(), 257u * 257u);
    // 257 samples along a side enclose 256 cells.
    EXPECT_FLOAT_EQ(terrain.cellSize(), 200.0f / 256);
    // These points lie between samples, so the collider and heightAt have to interpolate inside a
    // cell in the same way; agreeing at the samples alone would not pass.
    for (Vec2 p : {Vec2(0.3f, 0.7f), Vec2(57.11f, 143.9f), Vec2(199.2f, 0.4f), Vec2(100.05f, 100.01f)}) {
        SCOPED_TRACE(p.x);
        RaycastHit hit;
        ASSERT_TRUE(physics().raycast({p.x - 100, 100, p.y - 100}, {0, -1, 0}, hit));
        EXPECT_NEAR(hit.point.y, terrain.heightAt(p.x, p.y) - 5, 1e-3);
        EXPECT_GT(hit.normal.y, 0);
    }
    // Same seed, same land; another seed, another.
    Terrain other;
    // This terrain belongs to no game object: heights() needs nothing but the fields.
    other.size = 200, other.height = 40, other.resolution = 257, other.seed = 3;
    EXPECT_EQ(other.heights(), terrain.heights());
    other.seed = 4;
    EXPECT_NE(other.heights(), terrain.heights());
    float lo = *std::min_element(terrain.heights().begin(), terrain.heights().end());
    float hi = *std::max_element(terrain.heights().begin(), terrain.heights().end());
    // The height field bounds the samples from 0 up to itself, here 40.
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 40);
    EXPECT_GT(hi - lo, 10);  // not flat
}

TEST_F(PhysicsTest, TerrainRebuildsWhenItsFieldsChangeAndFlatTerrainIsFlat) {
    GameObject& ground = object("Ground", {0, 0, 0});
    auto& terrain = ground.addComponent<Terrain>();
    terrain.height = 0;
    terrain.resolution = 1;  // below the least a grid needs
    ground.addComponent<TerrainCollider>();
    RaycastHit hit;
    // No step has run yet, so the cast itself must get the collider built, with the resolution
    // raised to 2 and the log line written. With height 0 each sample is 0, and so is the hit.
    ASSERT_TRUE(physics().raycast({500, 10, 500}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 0, 1e-5);
    EXPECT_EQ(terrain.sampleCount(), 2);
    EXPECT_TRUE(world.log.contains("physics: Terrain resolution 1 is outside 2..4097; using 2"));
    // Kept from before the change, so that the rebuild shows as a larger number whatever value the
    // count had reached.
    uint64_t generation = terrain.generation();
    // These are plain fields and assigning them notifies nobody; the step that follows is what has
    // to notice the difference and rebuild the collider.
    terrain.height = 10;
    terrain.resolution = 33;
    steps(1);
    EXPECT_GT(terrain.generation(), generation);
    ASSERT_TRUE(physics().raycast({500, 50, 500}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, terrain.heightAt(500, 500), 1e-3);
}

// A collider with unusable data must not stop the simulation. It logs one line, takes no part in
// queries, and leaves the other objects working.
TEST_F(PhysicsTest, CollidersThatCannotBuildStayIdleWithALogLine) {
    struct Case {
        const char* name;
        std::vector<Vec3> vertices;
        std::vector<int> triangles;
        std::string mesh;
        const char* line;
    };
    // The names become the object paths in the expected lines. BadIndex has three vertices, so 0
    // to 2 are valid and 5 is not; Ragged has two indices, which do not make a whole triangle.
    const Case cases[] = {
        {"NoMesh", {}, {}, "teapot", "physics: MeshCollider on /NoMesh has no mesh \"teapot\""},
        {"Empty", {}, {}, "", "physics: MeshCollider on /Empty has no triangles"},
        {"BadIndex", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 5}, "",
         "physics: MeshCollider on /BadIndex has a triangle index out of range: 5"},
        {"Ragged", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1}, "",
         "physics: MeshCollider on /Ragged needs three indices per triangle"},
    };
    for (const Case& c : cases) {
        auto& mesh = object(c.name, {0, 0, 0}).addComponent<MeshCollider>();
        mesh.vertices = c.vertices;
        mesh.triangles = c.triangles;
        mesh.mesh = c.mesh;
    }
    object("Bare", {0, 0, 0}).addComponent<TerrainCollider>();
    GameObject& moving = object("Moving", {0, 0, 0});
    body(moving);
    // The mesh itself is a valid one, so the rigid body on the object is the one reason to leave
    // this collider out.
    moving.addComponent<MeshCollider>().mesh = "box";
    // Two steps, so that a line logged again on each step would be counted twice and fail the
    // check for exactly one.
    steps(2);
    for (const Case& c : cases) EXPECT_EQ(world.log.count(c.line), 1u) << c.line;
    EXPECT_TRUE(world.log.contains("physics: TerrainCollider on /Bare has no Terrain on its object"));
    EXPECT_TRUE(world.log.contains("physics: MeshCollider on /Moving cannot move with a rigid body; it is left out"));
    RaycastHit hit;
    // Everything here stands at the origin, so one ray through it would find any collider that had
    // been built after all.
    EXPECT_FALSE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
}

// The expected values come from plain geometry, so the shapes must be hit as true curves and edges
// rather than as rough meshes.
TEST_F(PhysicsTest, RaysHitTurnedPrimitivesExactly) {
    GameObject& b = object("Box", {0, 0, 0});
    b.transform().setEulerAngles({0, 45, 0});
    box(b, {2, 2, 2});
    GameObject& s = object("Sphere", {10, 0, 0});
    sphere(s, 1.5f);
    GameObject& c = object("Capsule", {20, 0, 0});
    c.transform().setEulerAngles({0, 0, 90});  // lying along x
    auto& cap = c.addComponent<CapsuleCollider>();
    cap.radius = 0.5f;
    cap.height = 4;
    GameObject& m = object("Mesh", {30, 0, 0});
    m.addComponent<MeshCollider>().mesh = "box";
    struct Case {
        Vec3 origin, direction;
        float distance;
        Vec3 normal;
    };
    // Half the diagonal of the 2 wide box: turned by 45 degrees, its edge points along -x at
    // 1.414, so the ray from x -10 travels 8.586.
    const float r2 = std::sqrt(2.0f);
    // The sphere is hit 0.5 off its axis, at height sqrt(2.25 - 0.25) = 1.414. The lying capsule
    // has a straight part of 4 - 2 * 0.5 = 3, so its cap centre is at x 21.5; at x 21.9 the
    // surface is sqrt(0.25 - 0.16) = 0.3 high. Its tip is at x 22, hence 3 from x 25. The box mesh
    // is 1 wide, so its top is at 0.5.
    const Case cases[] = {
        {{0, 10, 0.3f}, {0, -1, 0}, 9, {0, 1, 0}},
        {{-10, 0, 0}, {1, 0, 0}, 10 - r2, {-1 / r2, 0, 0}},  // an edge of the turned box: either face
        {{10.5f, 10, 0}, {0, -1, 0}, 10 - std::sqrt(1.5f * 1.5f - 0.25f), {0.5f, std::sqrt(2.0f), 0}},
        {{21.9f, 10, 0}, {0, -1, 0}, 10 - 0.3f, {0.8f, 0.6f, 0}},  // on a cap, 0.4 past the cylinder
        {{25, 0, 0}, {-1, 0, 0}, 3, {1, 0, 0}},                                       // end on
        {{20, 10, 0}, {0, -1, 0}, 9.5f, {0, 1, 0}},
        {{30.2f, 10, 0.1f}, {0, -1, 0}, 9.5f, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.origin.x);
        RaycastHit hit;
        ASSERT_TRUE(physics().raycast(k.origin, k.direction, hit));
        EXPECT_NEAR(hit.distance, k.distance, 1e-4);
        // The edge case is recognised by its table value, which was made by the same expression
        // and so compares equal exactly. The other normals are written unnormalised, such as (0.5,
        // 1.414) with length 1.5, and are divided by their length here.
        if (k.normal.x != -1 / r2) {
            EXPECT_NEAR(hit.normal.x, k.normal.x / glm::length(k.normal), 1e-3);
            EXPECT_NEAR(hit.normal.y, k.normal.y / glm::length(k.normal), 1e-3);
        }
    }
    RaycastHit hit;
    EXPECT_FALSE(physics().raycast({10, 0, 0}, {0, -1, 0}, hit)) << "starting inside a sphere";
}

TEST_F(PhysicsTest, SceneChangesAndTeardownLeaveNothingBehind) {
    world.loadJson(R"({ "scene": "One", "objects": [
      { "name": "Zone", "components": [ { "type": "BoxCollider", "size": [4, 4, 4], "isTrigger": true } ] },
      { "name": "Ball", "components": [ { "type": "Rigidbody", "useGravity": false },
                                         { "type": "SphereCollider" } ] } ] })");
    // The recorder is attached before the first step, so that it hears the overlap of Zone and
    // Ball begin.
    record(*world.find("Zone"));
    steps(3);
    // Without events in the first scene, finding none in the second would prove nothing.
    ASSERT_FALSE(events.empty());
    events.clear();
    world.loadJson(R"({ "scene": "Two", "objects": [
      { "name": "Ground", "components": [ { "type": "BoxCollider", "size": [10, 1, 10] } ] } ] })");
    events.clear();  // what the leaving scene heard as it went is not this test's business
    // If the physics world still held the old pair, stepping it would report contacts for objects
    // that no longer exist.
    steps(3);
    EXPECT_TRUE(events.empty());
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.gameObject->name(), "Ground");
    // Leaving objects and bodies alive when the engine goes is fine too (checked under ASan).
    GameObject& ball = object("Late", {0, 3, 0});
    body(ball);
    sphere(ball, 0.5f);
    steps(1);
}

}  // namespace
}  // namespace sky::test
