// Far and huge values: refused at load with the file, object and field, or played with, and
// never a ray that runs for ever because something lies far away.
#include <limits>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A 400 m terrain under the origin, and one more object as the row gives it.
std::string sceneWith(const std::string& object) {
    return R"({ "scene": "Far", "objects": [
      { "name": "Ground", "position": [-200, -10, -200], "components": [
          { "type": "Terrain", "size": 400, "height": 20, "resolution": 65, "seed": 3 },
          { "type": "TerrainCollider" } ] },
      )" + object + " ] }";
}

TEST_F(PhysicsTest, FarAndHugeValuesAreRefusedAtLoadOrPlayedWith) {
    struct Case {
        const char* object;
        const char* error;  // nullptr: it loads, steps and rays end
        const char* line = nullptr;  // a log line the load must give
    };
    const std::string range = " is out of range (each number -1000000 to 1000000)";
    const Case cases[] = {
        {R"({ "name": "Ring", "layer": 2, "position": [-1e20, 75, 0], "components": [
              { "type": "BoxCollider", "size": [28, 28, 4], "isTrigger": true } ] })",
         "test.json: /Ring: position: [-1e+20,75.0,0.0]"},
        {R"({ "name": "Ring", "position": [0, 0, -1e12] })", "test.json: /Ring: position: [0.0,0.0,-1000000000000.0]"},
        {R"({ "name": "Wall", "components": [ { "type": "BoxCollider", "size": [3.4e38, 1, 1] } ] })",
         "test.json: /Wall: BoxCollider.size: [3.4e+38,1.0,1.0]"},
        {R"({ "name": "Wall", "components": [ { "type": "BoxCollider", "center": [0, 2e6, 0] } ] })",
         "test.json: /Wall: BoxCollider.center: [0.0,2000000.0,0.0]"},
        {R"({ "name": "Ball", "components": [ { "type": "SphereCollider", "radius": 1e7 } ] })",
         "test.json: /Ball: SphereCollider.radius: 10000000.0"},
        {R"({ "name": "Pill", "components": [ { "type": "CapsuleCollider", "height": -2e6 } ] })",
         "test.json: /Pill: CapsuleCollider.height: -2000000.0"},
        {R"({ "name": "Ramp", "components": [ { "type": "MeshCollider", "vertices": [[0,0,0],[2e6,0,0],[0,0,1]],
              "triangles": [0, 1, 2] } ] })",
         "test.json: /Ramp: MeshCollider.vertices: [2000000.0,0.0,0.0]"},
        {R"({ "name": "Wheel", "components": [ { "type": "WheelCollider", "radius": 1e30 } ] })",
         "test.json: /Wheel: WheelCollider.radius: 1e+30"},
        {R"({ "name": "Land", "components": [ { "type": "Terrain", "size": 1e9 } ] })",
         "test.json: /Land: Terrain.size: 1000000000.0"},
        {R"({ "name": "Tall", "scale": [1, 1e7, 1] })", "test.json: /Tall: scale: [1.0,10000000.0,1.0]"},
        // Within the bounds: the game goes on.
        {R"({ "name": "Ring", "layer": 2, "position": [-1e6, 75, 1e6], "components": [
              { "type": "BoxCollider", "size": [28, 28, 4], "isTrigger": true } ] })",
         nullptr},
        {R"({ "name": "Wall", "position": [5e5, 0, 0], "components": [ { "type": "BoxCollider", "size": [1e6, 1, 1] } ] })",
         nullptr},
        // Each number within bounds, the scaled shape beyond them: left out with a line.
        {R"({ "name": "Wide", "scale": [1e5, 1, 1], "components": [ { "type": "BoxCollider", "size": [1e5, 1, 1] } ] })",
         nullptr, "physics: BoxCollider on /Wide is larger than a world can hold; it is left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        TestWorld fresh;
        registerPhysics(fresh.engine().registry());
        fresh.frameDt = 0.02;
        if (c.error) {
            try {
                fresh.loadJson(sceneWith(c.object));
                ADD_FAILURE() << "loaded";
            } catch (const SceneError& e) {
                std::string what = e.what(), want = "/" + (c.error + range);  // after the test's folder
                EXPECT_TRUE(what.ends_with(want)) << what;
            }
            continue;
        }
        fresh.loadJson(sceneWith(c.object));
        fresh.runFrames(3);
        if (c.line) {
            EXPECT_EQ(fresh.log.count(c.line), 1u) << c.line;
        }
        RaycastHit hit;
        Physics& physics = fresh.engine().service<Physics>();
        ASSERT_TRUE(physics.raycast({10, 100, 10}, {0, -1, 0}, hit, kInf, kDefaultRaycastLayers, false));
        EXPECT_EQ(hit.gameObject->name(), "Ground");
        // A slanted ray across the whole heightfield ends too.
        EXPECT_TRUE(physics.raycast({-300, 50, -290}, {1, -0.1f, 1}, hit, kInf, kDefaultRaycastLayers, false));
    }
}

// What no load lets in, set from code: a ray's cost is its part over each shape, not the
// world's bounds.
TEST_F(PhysicsTest, RaysEndWhateverLiesFarAway) {
    GameObject& ground = object("Ground", {-200, -10, -200});
    auto& terrain = ground.addComponent<Terrain>();
    terrain.size = 400;
    terrain.height = 20;
    terrain.resolution = 65;
    ground.addComponent<TerrainCollider>();
    GameObject& ring = object("Ring", {-1e20f, 75, 0});
    ring.setLayer(kIgnoreRaycastLayer);
    box(ring, {28, 28, 4}, true);
    box(object("Wall", {0, 0, 1e20f}), {3.4e38f, 1, 1});
    steps(2);
    EXPECT_TRUE(world.log.contains("physics: BoxCollider on /Wall is larger than a world can hold; it is left out"));
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({10, 100, 10}, {0, -1, 0}, hit, kInf, kDefaultRaycastLayers, false));
    EXPECT_EQ(hit.gameObject->name(), "Ground");
    EXPECT_NEAR(hit.distance, 110 - terrain.heightAt(210, 210), 0.01f);
    for (Vec3 direction : {Vec3(1, -0.1f, 1), Vec3(1, -0.2f, 0.3f), Vec3(1e-6f, -1, 0)}) {
        SCOPED_TRACE(direction.x);
        EXPECT_TRUE(physics().raycast({-190, 40, -190}, direction, hit, kInf, kDefaultRaycastLayers, false));
    }
    EXPECT_FALSE(physics().raycast({-300, 50, 300}, {0, 1, 0}, hit));  // nothing above
    EXPECT_FALSE(physics().raycast({5000, 100, 5000}, {0, -1, 0}, hit));  // an altimeter's ray over open sea
}

}  // namespace
}  // namespace sky::test
