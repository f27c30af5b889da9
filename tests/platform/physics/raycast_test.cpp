// Ray casts: layers, triggers, length and the nearest hit.
#include <limits>

#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

// Distances in the table come from the top faces. The ground box is 1 high around y -0.5, so its
// top is at 0 and a ray from 20 travels 20. The volumes are 2 high around y 5, so their tops are
// at 6 and the same ray travels 14.
TEST_F(PhysicsTest, DownwardRaySeesLayerZeroTriggersAndPassesLayerTwo) {
    GameObject& ground = object("Ground", {0, -0.5f, 0});
    box(ground, {100, 1, 100});
    GameObject& landing = object("Landing", {0, 5, 0});  // a volume on layer 0
    box(landing, {4, 2, 4}, true);
    GameObject& ring = object("Ring", {20, 5, 0});
    ring.setLayer(kIgnoreRaycastLayer);
    box(ring, {4, 2, 4}, true);

    struct Case {
        const char* name;
        Vec3 origin;
        float maxDistance;
        int mask;
        bool triggers;
        const char* expectHit;  // nullptr: nothing
        float distance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"layer 0 trigger", {0, 20, 0}, inf, kDefaultRaycastLayers, true, "Landing", 14},
        {"triggers skipped", {0, 20, 0}, inf, kDefaultRaycastLayers, false, "Ground", 20},
        {"layer 2 trigger passed", {20, 20, 0}, inf, kDefaultRaycastLayers, true, "Ground", 20},
        {"layer 2 in the mask", {20, 20, 0}, inf, kAllLayers, true, "Ring", 14},
        {"too short", {0, 20, 0}, 10, kDefaultRaycastLayers, true, nullptr, 0},
        {"just long enough", {0, 20, 0}, 14.01f, kDefaultRaycastLayers, true, "Landing", 14},
        {"empty space", {500, 20, 500}, inf, kAllLayers, true, nullptr, 0},
        {"far above", {0, 5000, 0}, inf, kDefaultRaycastLayers, false, "Ground", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaycastHit hit;
        bool found = physics().raycast(c.origin, {0, -1, 0}, hit, c.maxDistance, c.mask, c.triggers);
        if (!c.expectHit) {
            EXPECT_FALSE(found);
            continue;
        }
        // Stops the test on a miss, because the next line follows hit.gameObject.
        ASSERT_TRUE(found);
        EXPECT_EQ(hit.gameObject->name(), c.expectHit);
        // The tolerance grows with the distance, since float rounding does too: 0.014 at 14, but 5
        // at 5000.
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f * std::max(1.0f, c.distance));
        EXPECT_NEAR(hit.normal.y, 1, 1e-4);
        EXPECT_NEAR(hit.point.y, c.origin.y - c.distance, 1e-3f * std::max(1.0f, c.distance));
    }
}

TEST_F(PhysicsTest, RayReturnsTheNearestOfSeveralAndIgnoresLength) {
    // The slabs are created in the order 1, 3, 2, so neither the first nor the last one created is
    // the nearest from above.
    for (float y : {1.0f, 3.0f, 2.0f}) box(object("Slab" + std::to_string(int(y)), {0, y, 0}), {2, 0.2f, 2});
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -7, 0}, hit));  // direction need not be unit length
    EXPECT_EQ(hit.gameObject->name(), "Slab3");
    // Slab3 is 0.2 thick around y 3, so its top is at 3.1 and 10 - 3.1 = 6.9. The result is in
    // world units, not in multiples of the direction's length of 7.
    EXPECT_NEAR(hit.distance, 6.9f, 1e-3);
    ASSERT_TRUE(physics().raycast({0, -10, 0}, {0, 1, 0}, hit));
    EXPECT_EQ(hit.gameObject->name(), "Slab1");
    // Coming from below, the ray meets an underside, so the normal points down against the ray.
    EXPECT_NEAR(hit.normal.y, -1, 1e-4);
    // A zero direction cannot be normalised; the cast must report a miss.
    EXPECT_FALSE(physics().raycast({0, 10, 0}, {0, 0, 0}, hit));
}

TEST_F(PhysicsTest, RaySeesObjectsCreatedAndMovedThisFrame) {
    GameObject& slab = object("Slab", {0, 0, 0});
    box(slab, {2, 1, 2});
    RaycastHit hit;
    ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    // No physics step runs between this move and the casts, so the query itself has to pick up the
    // new position. The same goes for switching the object off below.
    slab.transform().setPosition({50, 0, 0});
    EXPECT_FALSE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_TRUE(physics().raycast({50, 10, 0}, {0, -1, 0}, hit));
    slab.setActive(false);
    EXPECT_FALSE(physics().raycast({50, 10, 0}, {0, -1, 0}, hit));
}

}  // namespace
}  // namespace sky::test
