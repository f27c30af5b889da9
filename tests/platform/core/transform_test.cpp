// Transforms: world and local, directions, look-at, rotation about a point, re-parenting.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/text_units.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Checks the transform maths and the text conversions against values worked out by hand. Vectors
// are compared part by part within a small tolerance, because rotations leave float rounding
// behind. Tests that need a hierarchy build their own world; the others call free functions
// directly.
void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Transform, PositiveRotationAboutXLowersANoseAlongZ) {
    Quat q = angleAxis(90, {1, 0, 0});
    expectNear(q * Vec3(0, 0, 1), {0, -1, 0});
    expectNear(q * Vec3(0, 1, 0), {0, 0, 1});
}

TEST(Transform, EulerDegreesRoundTrip) {
    const Vec3 cases[] = {{0, 0, 0}, {10, 20, 30}, {350, 90.5f, 5}, {45, 0, 270}, {0, 180, 0}};
    for (Vec3 e : cases) {
        Quat q = quatFromEulerDegrees(e);
        Quat back = quatFromEulerDegrees(eulerDegreesFromQuat(q));
        // q and -q are the same rotation, hence the absolute dot product. Rotations are compared,
        // not angles, as different angles can describe one rotation.
        EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << "," << e.y << "," << e.z;
    }
}

TEST(Transform, ChildrenFollowParentsAndReparentKeepsWorldPose) {
    test::TestWorld world;
    Engine& e = world.engine();
    auto& parent = e.createObject("P");
    auto& child = e.createObject("C", &parent);
    parent.transform().setPosition({10, 0, 0});
    parent.transform().setRotation(angleAxis(90, {0, 1, 0}));
    child.transform().setLocalPosition({0, 0, 1});
    // The parent's quarter turn about y carries the child's local +z to world +x, so x is 10 + 1 =
    // 11.
    expectNear(child.transform().position(), {11, 0, 0});
    expectNear(child.transform().forward(), {1, 0, 0});
    expectNear(child.transform().inverseTransformDirection({1, 0, 0}), {0, 0, 1});

    // Detaching keeps the world pose, so the local values must change to make up for the lost
    // parent.
    child.setParent(nullptr);
    expectNear(child.transform().position(), {11, 0, 0});
    expectNear(child.transform().forward(), {1, 0, 0});
    EXPECT_EQ(parent.childCount(), 0u);
    EXPECT_EQ(e.find("/C"), &child);
}

TEST(Transform, LookAtAndRotateAround) {
    test::TestWorld world;
    auto& o = world.engine().createObject("O");
    o.transform().lookAt({0, 0, -5});
    expectNear(o.transform().forward(), {0, 0, -1});
    expectNear(o.transform().up(), {0, 1, 0});
    o.transform().setPosition({1, 0, 0});
    // A quarter turn about y takes +x to -z, so the point moves from (1,0,0) to (0,0,-1).
    o.transform().rotateAround({0, 0, 0}, {0, 1, 0}, 90);
    expectNear(o.transform().position(), {0, 0, -1});
}

TEST(TextUnits, NumberForms) {
    struct Case {
        double value;
        // Halves round away from zero, and -0.4 must give "0" without a minus sign.
        const char* rounded;
    } cases[] = {{2.5, "3"}, {-2.5, "-3"}, {-0.4, "0"}, {125.49, "125"}, {0, "0"}};
    for (auto& c : cases) EXPECT_EQ(formatRounded(c.value), c.rounded) << c.value;
    EXPECT_EQ(formatNumber(0.1f), "0.1");
    EXPECT_EQ(formatNumber(1.0f), "1");
}

TEST(TextUnits, SurrogatePairsRejoinWhenTypedOneUnitAtATime) {
    std::u16string units = toUtf16("a\xF0\x9F\x9B\xA9" "b");  // a, a plane emoji, b
    ASSERT_EQ(units.size(), 4u);
    std::string typed;
    // After the second unit, typed ends in half a pair. That half must survive the trip through
    // the string, or the next unit has nothing to join.
    for (char16_t u : units) typed = fromUtf16(toUtf16(typed) + u);
    EXPECT_EQ(typed, "a\xF0\x9F\x9B\xA9" "b");
}

}  // namespace
}  // namespace sky
