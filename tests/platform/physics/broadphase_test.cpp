// Static colliders brought in many at once (one load) or one by one: every pair with what moves
// or rests is found, rays see them, and colliders removed from the middle leave the rest whole.
#include "tests/platform/physics/physics_fixture.h"

namespace sky::test {
namespace {

TEST_F(PhysicsTest, StaticCollidersInBatchesOrAloneMeetBodiesAtRestAndInMotion) {
    // A batch large enough to be rebuilt whole, and one small enough to go in box by box.
    for (int count : {200, 3}) {
        SCOPED_TRACE(count);
        events.clear();
        // A body at rest first, then the colliders appear on top of it in one step.
        GameObject& resting = object("Resting", {0, 0, 0});
        sphere(resting, 0.5f);
        body(resting).useGravity = false;
        record(resting);
        steps(3);
        std::vector<GameObject*> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(&object("Pile", {0, 0, 0}));
            box(*made.back(), {2, 2, 2}, i % 2 == 1);  // solids and triggers, all at one point
        }
        GameObject& far = object("Far", {0, 0, 40});  // apart from the pile
        box(far, {2, 2, 2}, true);
        steps(1);
        EXPECT_EQ(countOf("Resting collision enter Pile/Untagged") + countOf("Resting trigger enter Pile"), size_t(count));
        // A body moving through the pile and on to the far volume meets each trigger once.
        events.clear();
        GameObject& ball = object("Ball", {0, 0, -5});
        sphere(ball, 0.3f);
        body(ball).setKinematic(true);
        record(ball);
        ball.addComponent<Mover>().velocity = {0, 0, 30};
        steps(100);
        EXPECT_EQ(countOf("Ball trigger enter Pile"), size_t(count / 2));
        EXPECT_EQ(countOf("Ball trigger enter Far"), 1u);
        RaycastHit hit;
        ASSERT_TRUE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit, 100, kAllLayers, true));
        EXPECT_EQ(hit.gameObject->name(), "Pile");
        EXPECT_FLOAT_EQ(hit.distance, 9);
        engine().destroy(resting);
        engine().destroy(ball);
        engine().destroy(far);
        for (GameObject* o : made) engine().destroy(*o);
        steps(1);
        EXPECT_FALSE(physics().raycast({0, 10, 0}, {0, -1, 0}, hit, 100, kAllLayers, true));
    }
}

TEST_F(PhysicsTest, CollidersRemovedFromTheMiddleLeaveTheRestInOrder) {
    // A row of boxes 10 m apart; every other one goes, then new ones come between.
    std::vector<GameObject*> row;
    for (int i = 0; i < 100; ++i) {
        row.push_back(&object("Box" + std::to_string(i), {i * 10.0f, 0, 0}));
        box(*row.back(), {2, 2, 2});
    }
    steps(1);
    for (int i = 0; i < 100; i += 2) engine().destroy(*row[i]);
    steps(1);
    for (int i = 0; i < 100; i += 4) box(object("New" + std::to_string(i), {i * 10.0f, 0, 0}), {2, 2, 2});
    // A body made of two boxes keeps its parts in the order they were added.
    GameObject& plane = object("Plane", {0, 50, 0});
    body(plane).useGravity = false;
    box(object("Nose", {0, 50, 2}, &plane), {1, 1, 1});
    box(object("Tail", {0, 50, -2}, &plane), {1, 1, 1});
    steps(1);
    for (int i = 0; i < 100; ++i) {
        RaycastHit hit;
        bool kept = i % 2 == 1, added = i % 4 == 0;
        ASSERT_EQ(physics().raycast({i * 10.0f, 10, 0}, {0, -1, 0}, hit, 100), kept || added) << i;
        if (kept || added) {
            EXPECT_EQ(hit.gameObject->name(), (kept ? "Box" : "New") + std::to_string(i));
        }
    }
    for (auto [z, name] : {std::pair{2.0f, "Nose"}, std::pair{-2.0f, "Tail"}}) {
        RaycastHit hit;
        ASSERT_TRUE(physics().raycast({0, 60, z}, {0, -1, 0}, hit, 100));
        EXPECT_EQ(hit.gameObject->name(), name);
    }
}

}  // namespace
}  // namespace sky::test
