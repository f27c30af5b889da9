// The island world and the twenty levels as GamePlay loads them: the designed height map with
// sea and mountains, runway surfaces at y = 0, start points on a runway, landing zones on the far
// half of the destination runway, seven rings clear of the ground, fuel in every tank.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "flight/timer_reduce.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/terrain.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky::test {
namespace {

// What of the world lies straight below a point: triggers and bodies (the parked plane) left out.
GameObject* below(Engine& e, Vec3 p, float& depth) {
    RaycastHit hit;
    float travelled = 0;
    // Each body that is hit moves the start to one centimetre under the hit point, so the next
    // cast begins past that surface. Eight tries bound the loop; if the eighth still finds a body,
    // hit.rigidbody stays set and the function gives up below.
    for (int tries = 0; tries < 8; ++tries) {
        // A miss returns nullptr and leaves depth untouched, so callers have to test the pointer
        // before they read depth.
        if (!e.service<Physics>().raycast(p, Vec3(0, -1, 0), hit, 5000, kDefaultRaycastLayers, false)) return nullptr;
        if (!hit.rigidbody) break;
        // The centimetre skipped counts as travelled too, which keeps depth measured from the
        // first point. From y = 10 with a body at 7 and ground at 5, the casts run 3 and 1.99, and
        // 3.01 + 1.99 gives 5.
        travelled += hit.distance + 0.01f;
        p = hit.point - Vec3(0, 0.01f, 0);
    }
    if (hit.rigidbody) return nullptr;
    depth = travelled + hit.distance;
    return hit.collider ? &hit.collider->gameObject() : nullptr;
}

class Levels : public ::testing::TestWithParam<int> {};

TEST_P(Levels, StartZoneRingsAndFuelSitWhereTheRouteNeedsThem) {
    int level = GetParam();
    TestWorld world;
    // The prefs go in before the load because the scene takes its level from them; the root's name
    // below shows that the choice was followed.
    world.engine().service<Prefs>().setInt("LevelNo", level);
    world.engine().service<Prefs>().setInt("CarNo", 1);
    world.load("GamePlay");
    Engine& e = world.engine();
    GameObject* root = e.findWithTag("Level");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->name(), "Level" + std::to_string(level));

    // the start point stands over a runway at its wheels' height
    GameObject* start = e.findWithTag("PlaneLocationPoint");
    ASSERT_NE(start, nullptr);
    float depth = 0;
    // The cast begins one metre over the point, so a start point lying in or just under the
    // surface would still find the runway. Only the object counts here; the height is checked from
    // the transform.
    GameObject* under = below(e, start->transform().position() + Vec3(0, 1, 0), depth);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->tag(), "Runway");
    EXPECT_NEAR(start->transform().position().y, 2.05, 0.01);

    // the landing zone: on the far half of the runway under it, seen from the approach
    GameObject* zone = e.findWithTag("Box1");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(root->children().front()->name(), "Destination");
    Vec3 zoneCentre = zone->transform().position();
    GameObject* runway = below(e, Vec3(zoneCentre.x, 30, zoneCentre.z), depth);
    ASSERT_NE(runway, nullptr);
    ASSERT_EQ(runway->tag(), "Runway");
    auto* strip = runway->getComponent<BoxCollider>();
    ASSERT_NE(strip, nullptr);
    Vec3 way = zone->transform().forward();
    // Signed distance of the zone's centre from the runway's centre, measured in the direction the
    // zone faces, so positive means the far half. A zone 100 long at 120 on a strip of 400 reaches
    // from 70 to 170, between the limits of -1 and 201.
    float along = glm::dot(zoneCentre - runway->transform().position(), way);
    float halfZone = zone->getComponent<BoxCollider>()->size.z / 2;
    EXPECT_GE(along - halfZone, -1) << "the zone starts past the runway's middle";
    EXPECT_LE(along + halfZone, strip->size.z / 2 + 1) << "and ends on the runway";
    // The surface is the transform's height plus half the box's thickness, so a slab 0.5 thick has
    // to lie at y = -0.25.
    EXPECT_NEAR(runway->transform().position().y + strip->size.y / 2, 0, 1e-3) << "runway surface at y = 0";

    // seven rings, each high over the ground below it
    auto rings = e.findAllWithTag("Ring");
    EXPECT_EQ(rings.size(), 7u);
    for (GameObject* ring : rings) {
        EXPECT_EQ(ring->layer(), kIgnoreRaycastLayer) << ring->path();
        Vec3 p = ring->transform().position();
        // Assert, because depth would otherwise keep the value of the ring before and the next
        // check could pass on it.
        ASSERT_NE(below(e, p, depth), nullptr) << ring->path();
        EXPECT_GT(depth, 40) << ring->path();
    }

    auto* fuel = root->getComponent<TimerReduce>();
    ASSERT_NE(fuel, nullptr);
    EXPECT_GT(fuel->temp, 60);
    EXPECT_EQ(fuel->timeLeft, fuel->temp);
}

// Range leaves out its end, so this runs levels 1 to 20.
INSTANTIATE_TEST_SUITE_P(World, Levels, ::testing::Range(1, 21));

TEST(World, TheIslandHasSeaHillsAndMountainsAndSixAirportsOrMore) {
    TestWorld world;
    world.engine().service<Prefs>().setInt("LevelNo", 1);
    world.load("GamePlay");
    Engine& e = world.engine();
    GameObject* island = e.findPath("/World/Island", true);
    ASSERT_NE(island, nullptr);
    auto* terrain = island->getComponent<Terrain>();
    ASSERT_NE(terrain, nullptr);
    // An unreadable map can show up as flat ground and a logged line with this prefix, so the log
    // is searched for one.
    for (const auto& line : world.log.lines())
        EXPECT_EQ(line.text.find("physics: Terrain height map"), std::string::npos) << "the height map loads";
    const auto& h = terrain->heights();
    ASSERT_EQ(terrain->sampleCount(), 481);
    float base = island->transform().position().y;
    auto [lo, hi] = std::minmax_element(h.begin(), h.end());
    EXPECT_LT(base + *lo, -20) << "a sea floor";
    EXPECT_GT(base + *hi, 700) << "a mountain range";
    // Samples are relative to the island's origin, so base is added before comparing. With 481 x
    // 481 = 231361 samples, the sea has to cover more than 57840 and fewer than 196656 of them,
    // which leaves over 15 percent standing higher than -4.
    long sea = std::count_if(h.begin(), h.end(), [&](float v) { return base + v < -4; });
    EXPECT_GT(sea, long(h.size() / 4));
    EXPECT_LT(sea, long(h.size() * 17 / 20)) << "land: the island and its neighbour";

    GameObject* airports = e.findPath("/World/Airports", true);
    ASSERT_NE(airports, nullptr);
    EXPECT_GE(airports->children().size(), 6u);
    for (auto& airport : airports->children())
        for (const char* part : {"Runway", "Markings", "Apron", "Terminal", "Tower"})
            EXPECT_NE(e.findPath(airport->path() + "/" + part, true), nullptr) << airport->path() << "/" << part;
    GameObject* water = e.findPath("/World/Sea/Water", true);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->tag(), "Water");
    GameObject* scenery = e.findPath("/World/Scenery", true);
    ASSERT_NE(scenery, nullptr);
    EXPECT_GT(scenery->children().size(), 10u) << "groves of trees and rocks";
}

// A height map is read with the scene: one that reads comes back as heights the collider stands
// on; any file that is no height map, or a name that leads out of the assets, stops the load
// with the scene's file, the object and the field, and at once (a FIFO is not waited on).
TEST(World, TheTerrainReadsItsHeightMapFileOrTheLoadFails) {
    TempDir outside;
    TempDir assets;
    std::string square;
    // Nine 16-bit samples, low byte first, make a map of 3 x 3 in 18 bytes. Full scale 65535
    // stands for the terrain's height of 100, so 32768 reads as about 50 and 13107, a fifth, as
    // 20.
    for (unsigned v : {0u, 65535u, 32768u, 0u, 0u, 0u, 0u, 0u, 13107u}) {
        square.push_back(char(v & 0xff));
        square.push_back(char(v >> 8));
    }
    writeFile(assets.path() / "square.heights", square);
    // Seven bytes would split a sample; the twelve of the next file are six whole samples, but six
    // is no square.
    writeFile(assets.path() / "odd.heights", square.substr(0, 7));
    writeFile(assets.path() / "oblong.heights", square.substr(0, 12));
    writeFile(assets.path() / "empty.heights", "");
    // The content is a valid map, so only its place outside the assets can get it refused.
    writeFile(outside.path() / "stolen.heights", square);
    std::filesystem::create_directory(assets.path() / "folder.heights");
    // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
    // opened it would hang this test.
    ASSERT_EQ(mkfifo((assets.path() / "fifo.heights").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", assets.path() / "zero.heights");
    std::filesystem::create_symlink("square.heights", assets.path() / "alias.heights");  // inside: ours
    std::string outsideName = std::filesystem::relative(outside.path() / "stolen.heights", assets.path()).string();
    ASSERT_EQ(outsideName.rfind("../", 0), 0u);
    // The NUL case gives its length, 19, so that the string keeps the bytes after the NUL; a plain
    // literal would end there and name the good file.
    struct Case {
        std::string file;
        std::string error;  // empty: reads
    } cases[] = {
        {"square.heights", ""},
        {"alias.heights", ""},
        {"./square.heights", ""},
        {"odd.heights", "height map assets/odd.heights: 7 bytes are not n x n 16-bit samples (2 .. 4097 a side)"},
        {"oblong.heights", "height map assets/oblong.heights: 12 bytes are not n x n 16-bit samples"},
        {"empty.heights", "height map assets/empty.heights: 0 bytes are not n x n 16-bit samples"},
        {"absent.heights", "height map assets/absent.heights: cannot open the file"},
        {"folder.heights", "height map assets/folder.heights: not a regular file"},
        {"fifo.heights", "height map assets/fifo.heights: not a regular file"},
        {"zero.heights", "height map assets/zero.heights: not a regular file"},
        {outsideName, "an asset name stays inside the assets folder (no \"..\")"},
        {"sub/../../square.heights", "an asset name stays inside the assets folder"},
        {(outside.path() / "stolen.heights").string(), "an asset is named relative to the assets folder, not by an absolute path"},
        {std::string("square.heights\0.png", 19), "a file name holds no NUL"},
    };
    for (const Case& c : cases) {
        EngineConfig config;
        config.assetsDir = assets.path();
        TestWorld world(config);
        // The resolution of 5 differs from the file's 3 a side, so the sample count below tells
        // which of the two was used.
        Json scene = Json::parse(R"({ "scene": "T", "objects": [ { "name": "Ground", "components": [
            { "type": "Terrain", "size": 20, "height": 100, "resolution": 5 }, { "type": "TerrainCollider" } ] } ] })");
        // Set through the parsed document so that dump escapes the name, the NUL included.
        scene["objects"][0]["components"][0]["heightmap"] = c.file;
        std::string error;
        try {
            world.loadJson(scene.dump(), "T.json");
        } catch (const SceneError& e) {
            error = e.what();
        }
        if (!c.error.empty()) {
            EXPECT_NE(error.find("/T.json: /Ground: Terrain.heightmap: height map "), std::string::npos) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
            EXPECT_EQ(world.engine().findPath("/Ground", true), nullptr) << "nothing of the scene is made";
            continue;
        }
        ASSERT_EQ(error, "") << c.file;
        auto& terrain = world.component<Terrain>("/Ground");
        const auto& h = terrain.heights();
        ASSERT_EQ(terrain.sampleCount(), 3) << "the side comes from the file, not the resolution";
        EXPECT_FLOAT_EQ(h[1], 100);
        EXPECT_NEAR(h[2], 50, 0.01);
        EXPECT_NEAR(h[8], 20, 0.01);
        world.frame();
        RaycastHit hit;
        ASSERT_TRUE(world.engine().service<Physics>().raycast(Vec3(15, 500, 15), Vec3(0, -1, 0), hit));
        EXPECT_NEAR(hit.point.y, terrain.heightAt(15, 15), 0.05) << "the collider stands on the same heights";
        // Samples lie 10 apart, so (15, 15) is the middle of the last cell, with corners 0, 0, 0
        // and 20. On the diagonal between the samples at (10, 10) and (20, 20) the height is 10; a
        // mean of the four corners would give 5, so this also pins how the cell is split.
        EXPECT_NEAR(terrain.heightAt(15, 15), 10, 0.05);
    }
}

// A height map that code names after the load cannot stop a load: the game goes on over flat
// ground with one line naming the file and why.
TEST(World, AHeightMapNamedByCodeThatCannotBeReadGivesFlatGroundAndALine) {
    TempDir assets;
    ASSERT_EQ(mkfifo((assets.path() / "fifo.heights").c_str(), 0600), 0);
    EngineConfig config;
    config.assetsDir = assets.path();
    TestWorld world(config);
    world.loadJson(R"({ "scene": "T", "objects": [ { "name": "Ground", "components": [
        { "type": "Terrain", "size": 20, "height": 100, "resolution": 5 } ] } ] })");
    auto& terrain = world.component<Terrain>("/Ground");
    // One terrain takes both names in turn, so the second pass also needs heights() to notice a
    // changed name and try again.
    for (const char* name : {"fifo.heights", "../fifo.heights"}) {
        terrain.heightmap = name;
        const auto& h = terrain.heights();
        // With no file to give the side, the count falls back to the resolution in the scene.
        EXPECT_EQ(terrain.sampleCount(), 5) << name;
        EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](float v) { return v == 0; })) << name;
        ASSERT_FALSE(world.log.lines().empty());
        EXPECT_EQ(world.log.lines().back().text.rfind(std::string("physics: Terrain height map assets/") + name + ": ", 0), 0u)
            << world.log.lines().back().text;
        EXPECT_NE(world.log.lines().back().text.find("; the terrain is flat"), std::string::npos);
        EXPECT_EQ(world.log.lines().back().level, LogLevel::Warning);
    }
}

}  // namespace
}  // namespace sky::test
