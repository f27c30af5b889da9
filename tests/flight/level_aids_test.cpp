// The navigation aids and the respawn on a small fixture scene: the arrow and its slow-down
// hint, the scrolling surface, and the return from water to one of the first five points.
#include <gtest/gtest.h>

#include <set>

#include "flight/directional_arrow.h"
#include "flight/level1_complete.h"
#include "flight/respawn.h"
#include "flight/texture_scroll.h"
#include "platform/device/device.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/components.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky::test {
namespace {

// A plane without a flight model (a body coasting without gravity), the level root with its
// destination 2000 units ahead, the hint holders, a pool of water and seven spawn points.
std::string aidsScene(int spawnPoints) {
    std::string points, list;
    for (int i = 0; i < 7; ++i) {
        points += R"(, { "name": "Spawn)" + std::to_string(i) + R"(", "position": [)" + std::to_string(100 * (i + 1)) + ", 50, 0] }";
        if (i < spawnPoints) list += std::string(list.empty() ? "" : ", ") + "\"@/Spawn" + std::to_string(i) + "\"";
    }
    return R"({ "objects": [
      { "name": "Plane", "tag": "Plane", "components": [
          { "type": "Rigidbody", "useGravity": false, "drag": 0, "angularDrag": 0 },
          { "type": "BoxCollider", "size": [2, 2, 2] },
          { "type": "Level1Complete" },
          { "type": "Respawn", "TextField": "@/Message", "spawnPoints": [)" + list + R"(] } ],
        "children": [ { "name": "Pivot", "children": [
          { "name": "Arrow", "components": [ { "type": "directionalArrow", "pivot": "@/Plane/Pivot" } ] } ] } ] },
      { "name": "Level", "tag": "Level", "children": [ { "name": "Destination", "position": [0, 0, 2000] } ] },
      { "name": "Hints", "tag": "pullPnl", "children": [ { "name": "SlowDown" }, { "name": "A" }, { "name": "B" } ] },
      { "name": "Arrows", "tag": "ThrottleArrow", "children": [ { "name": "Down" }, { "name": "Up" } ] },
      { "name": "Message", "active": false },
      { "name": "Pool", "tag": "Water", "position": [0, -500, 0],
        "components": [ { "type": "BoxCollider", "size": [20, 20, 20], "isTrigger": true } ] },
      { "name": "Surface", "components": [ { "type": "MeshRenderer", "texture": "water" }, { "type": "TextureScroll" } ] })" +
           points + " ] }";
}

class Aids : public ::testing::Test {
protected:
    void load(int level, int spawnPoints = 7) {
        world.engine().service<Prefs>().setInt("LevelNo", level);
        world.frameDt = 0.02;  // one physics step a frame
        world.loadJson(aidsScene(spawnPoints));
        world.frame();
        plane = &world.get("/Plane");
        body = plane->getComponent<Rigidbody>();
        body->setKinematic(false);  // the level controller holds it until a throttle opens
    }
    void put(Vec3 position, Vec3 velocity) {
        plane->transform().setPosition(position);
        body->setVelocity(velocity);
    }
    bool hint() { return world.get("/Hints/SlowDown").activeSelf() && world.get("/Arrows/Down").activeSelf(); }
    bool hintHidden() { return !world.get("/Hints/SlowDown").activeSelf() && !world.get("/Arrows/Down").activeSelf(); }
    void enterWater() { put(Vec3(0, -500, 0), Vec3(0)); }

    TestWorld world;
    GameObject* plane = nullptr;
    Rigidbody* body = nullptr;
};

struct HintCase {
    int level;
    float distance;  // from the destination, units
    float speed;     // units per second
    bool shown;
};

class SlowDownHint : public Aids, public ::testing::WithParamInterface<HintCase> {};

TEST_P(SlowDownHint, NearTheDestinationTooFastInTheFirstFourLevels) {
    const HintCase& c = GetParam();
    load(c.level);
    EXPECT_TRUE(hintHidden()) << "hidden at scene start";
    put(Vec3(0, 0, 2000 - c.distance), Vec3(c.speed, 0, 0));  // across: the distance holds for the step
    world.frame();
    EXPECT_EQ(hint(), c.shown);
    EXPECT_TRUE(hint() || hintHidden()) << "both together";
    put(Vec3(0, 0, 2000 - c.distance), Vec3(1, 0, 0));
    world.frame();
    EXPECT_TRUE(hintHidden()) << "re-evaluated every step";
}

INSTANTIATE_TEST_SUITE_P(Table, SlowDownHint,
                         ::testing::Values(HintCase{1, 1500, 80, true}, HintCase{4, 1500, 80, true},
                                           HintCase{4, 1500.1f, 80, false}, HintCase{4, 1500, 79.9f, false},
                                           HintCase{4, 100, 300, true}, HintCase{5, 1500, 80, false},
                                           HintCase{5, 100, 300, false}, HintCase{0, 100, 300, true}));

TEST_F(Aids, TheArrowPointsAtTheDestinationInEveryLevel) {
    load(9);
    put(Vec3(300, 40, 500), Vec3(0, 0, 50));
    world.runFrames(3);
    Transform& pivot = world.get("/Plane/Pivot").transform();
    Vec3 wanted = glm::normalize(Vec3(0, 0, 2000) - pivot.position());
    EXPECT_GT(glm::dot(pivot.forward(), wanted), 0.9999f);
    EXPECT_EQ(world.get("/Plane/Pivot/Arrow").parent(), &world.get("/Plane/Pivot"));
}

TEST_F(Aids, TheScrollingSurfaceFollowsTheGameClockAndGoesWithTheCompletion) {
    load(1);
    MeshRenderer& surface = world.component<MeshRenderer>("/Surface");
    world.runFrames(50);
    EXPECT_NEAR(surface.textureOffset("_MainTex").x, -0.2f * float(world.clock().time), 1e-5f);
    Vec2 stopped = surface.textureOffset("_MainTex");
    world.clock().timeScale = 0;
    world.runFrames(20);
    EXPECT_EQ(surface.textureOffset("_MainTex"), stopped);
    world.clock().timeScale = 1;
    plane->getComponent<Level1Complete>()->levelComplete = true;
    world.frame();
    EXPECT_FALSE(world.get("/Surface").activeSelf());
}

TEST_F(Aids, WaterBringsTheCarrierBackAfterFourSecondsOnce) {
    load(1);
    world.engine().service<Device>().scriptRandom({2});
    enterWater();
    world.frame();
    EXPECT_TRUE(world.get("/Message").activeSelf());
    EXPECT_EQ(world.log.count("fsasfdsgdfgfd"), 1u);
    put(Vec3(0, 0, 300), Vec3(0));  // out, and in again within the 4 s
    world.runFrames(50);
    enterWater();
    world.runFrames(100);
    EXPECT_EQ(world.log.count("fsasfdsgdfgfd"), 1u) << "one respawn while one is pending";
    EXPECT_TRUE(world.get("/Message").activeSelf());
    world.runFrames(50);  // 4 s after the first entry
    EXPECT_FALSE(world.get("/Message").activeSelf());
    EXPECT_EQ(plane->getComponent<Respawn>()->randomNum, 2);
    EXPECT_EQ(plane->transform().position(), world.get("/Spawn2").transform().position());
}

// Only the first five entries are ever drawn; a shorter list draws among what it has, and an
// empty one leaves the carrier where it is.
class RespawnPoints : public Aids, public ::testing::WithParamInterface<int> {};

TEST_P(RespawnPoints, AreDrawnAmongTheFirstFive) {
    int points = GetParam();
    load(1, points);
    std::set<int> chosen;
    for (int i = 0; i < 40; ++i) {
        put(Vec3(0, 0, 300), Vec3(0));  // out of the water first: each respawn needs an entry
        world.frame();
        enterWater();
        world.runFrames(205);
        Vec3 at = plane->transform().position();
        if (points == 0) {
            EXPECT_EQ(at, Vec3(0, -500, 0));
            continue;
        }
        int index = plane->getComponent<Respawn>()->randomNum;
        EXPECT_EQ(at, world.get("/Spawn" + std::to_string(index)).transform().position());
        chosen.insert(index);
    }
    EXPECT_EQ(world.log.count("fsasfdsgdfgfd"), 40u) << "ready again after each";
    int drawable = std::min(points, 5);
    EXPECT_EQ(int(chosen.size()), drawable);
    if (!chosen.empty()) {
        EXPECT_LT(*chosen.rbegin(), drawable);
    }
}

INSTANTIATE_TEST_SUITE_P(ListSizes, RespawnPoints, ::testing::Values(7, 5, 3, 0));

}  // namespace
}  // namespace sky::test
