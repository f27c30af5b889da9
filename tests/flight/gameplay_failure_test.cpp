// Crashes and water falls in the GamePlay scene: what counts as a crash, the two timed
// failures to the game-over panel, and that the first failure is the only one.
#include <gtest/gtest.h>

#include "flight/destroy_plane.h"
#include "platform/render/components.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Everything solid the plane touched.
class Touches : public Component {
public:
    std::vector<std::string> names;
    void onCollisionEnter(const Collision& c) override { names.push_back(c.gameObject ? c.gameObject->name() : "?"); }
};

class Failures : public ::testing::Test {
protected:
    DestroyPlane& crash() { return *g.plane()->getComponent<DestroyPlane>(); }
    AeroplaneController& model() { return *g.plane()->getComponent<AeroplaneController>(); }
    // Gear up while the plane still stands, then the retraction clip's second.
    void raiseGear() {
        model().Landingwheel();
        g.world.runFor(1.1);
        ASSERT_FALSE(model().CallOnce);
    }
    // Drops the plane from `height` over a spot, falling at `sink` units per second.
    void drop(float x, float z, float height, float sink) {
        touches = &g.plane()->addComponent<Touches>();
        g.place(Vec3(x, height, z), Vec3(0, -sink, 0));
    }

    GameplayWorld g{{.level = 3}};  // the level with a lake beside the route
    Touches* touches = nullptr;
};

TEST_F(Failures, TerrainContactCrashesAndEndsOnTheGameOverPanelAfterFourAndAHalfSeconds) {
    raiseGear();
    drop(200, 600, 4, 5);
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    double hit = g.clock().time, hitReal = g.clock().unscaledTime;
    EXPECT_TRUE(g.shown(g.plane()->path() + "/Effects/Fire"));
    EXPECT_TRUE(g.controller().LevelNotRepeat) << "no landing can count any more";
    EXPECT_TRUE(g.body().isKinematic());
    EXPECT_FALSE(model().enabled());

    ASSERT_TRUE(g.runUntil([&] { return g.shown(g.plane()->path() + "/Effects/Explosion"); }, 3));
    EXPECT_NEAR(g.clock().time - hit, 2.0, 0.05);
    EXPECT_TRUE(g.world.component<AudioSource>(g.plane()->path() + "/Effects/Explosion").isPlaying());
    ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/AdLoading"); }, 3));
    EXPECT_NEAR(g.clock().time - hit, 2.5, 0.05);
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Adddddddddd Showwww Destroyyyyyyyyyyy"); }, 3));
    EXPECT_NEAR(g.clock().time - hit, 4.5, 0.05);
    EXPECT_FALSE(g.shown("/Canvas/GameOver"));
    ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 3));
    EXPECT_NEAR(g.clock().unscaledTime - hitReal, 5.5, 0.05) << "4.5 s of game time and 1 s real time";
    EXPECT_FALSE(g.shown("/Canvas/AdLoading"));
    EXPECT_EQ(g.clock().timeScale, 0.0);
    EXPECT_FALSE(g.plane()->getComponent<EngineSound>()->enabled());
    EXPECT_EQ(g.world.log.count("Adddddddddd Showwww Destroyyyyyyyyyyy"), 1u);
}

TEST_F(Failures, TheRunwayWithTheGearUpCrashes) {
    raiseGear();
    drop(0, 600, 4, 5);
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    EXPECT_EQ(touches->names.front(), "RunwayA");
}

TEST_F(Failures, AHardTouchdownOnTheRunwayWithTheGearDownIsNoCrash) {
    drop(0, 600, 6, 40);  // the suspension bottoms out and the fuselage hits the runway
    g.world.runFor(3);
    EXPECT_NE(std::find(touches->names.begin(), touches->names.end(), "RunwayA"), touches->names.end())
        << "the fuselage did touch the runway";
    EXPECT_FALSE(crash().levelFailed);
    EXPECT_FALSE(g.controller().LevelNotRepeat);
}

TEST_F(Failures, WaterEndsOnTheGameOverPanelAfterThreeAndAHalfSeconds) {
    Vec3 lake = g.level()->findChild("Lake/Water")->transform().position();
    FollowCamera& camera = g.world.component<FollowCamera>("/Main Camera");
    drop(lake.x, lake.z, 8, 5);
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    double hit = g.clock().time, hitReal = g.clock().unscaledTime;
    EXPECT_FALSE(camera.enabled()) << "the camera stops following";
    EXPECT_TRUE(g.shown(g.plane()->path() + "/Effects/Splash"));
    EXPECT_TRUE(g.world.component<AudioSource>(g.plane()->path() + "/Effects/SplashSound").isPlaying());
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Fire")) << "water burns nothing";
    EXPECT_FALSE(g.controller().LevelNotRepeat);

    ASSERT_TRUE(g.runUntil([&] { return g.body().isKinematic(); }, 3));
    EXPECT_NEAR(g.clock().time - hit, 1.0, 0.05);
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Splash"));
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Adddddddddd Showwww Destroyyyyyyyyyyy"); }, 4));
    EXPECT_NEAR(g.clock().time - hit, 3.5, 0.05);
    ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 3));
    EXPECT_NEAR(g.clock().unscaledTime - hitReal, 4.5, 0.05) << "3.5 s of game time and 1 s real time";
    EXPECT_EQ(g.clock().timeScale, 0.0);
}

// The throttle still open when the plane is frozen: it stays where it stopped, through the
// game-over panel and after a video's end sets game time going again.
TEST(FailureFreeze, AnOpenThrottleNeverThawsTheFrozenPlane) {
    for (bool water : {false, true}) {
        SCOPED_TRACE(water ? "water" : "crash");
        GameplayWorld g({.level = 3});
        auto& failure = *g.plane()->getComponent<DestroyPlane>();
        g.input().setAxis("Vertical", 1);
        ASSERT_TRUE(g.runUntil([&] { return !g.body().isKinematic(); }, 1)) << "the open throttle releases the plane";
        if (water) {
            Vec3 lake = g.level()->findChild("Lake/Water")->transform().position();
            g.place(Vec3(lake.x, 8, lake.z), Vec3(0, -5, 0));
        } else {
            g.plane()->getComponent<AeroplaneController>()->Landingwheel();
            g.place(Vec3(200, 4, 600), Vec3(0, -5, 0));
        }
        ASSERT_TRUE(g.runUntil([&] { return failure.levelFailed; }, 3));
        ASSERT_TRUE(g.runUntil([&] { return g.body().isKinematic(); }, 2));
        ASSERT_GT(g.plane()->getComponent<AeroplaneController>()->Throttle(), 0);
        Vec3 frozenAt = g.plane()->transform().position();
        ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 8));
        g.clock().timeScale = 1;  // a fallback video ended
        g.world.runFor(3);
        EXPECT_TRUE(g.body().isKinematic());
        EXPECT_EQ(g.plane()->transform().position(), frozenAt);
    }
}

TEST_F(Failures, OnlyTheFirstFailureCounts) {
    raiseGear();
    drop(200, 600, 4, 5);
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    // A splash after the crash, and more contacts, start nothing more.
    Vec3 lake = g.level()->findChild("Lake/Water")->transform().position();
    g.body().setKinematic(false);
    g.plane()->transform().setPosition(Vec3(lake.x, 2, lake.z));
    g.world.runFor(8);
    EXPECT_EQ(g.world.log.count("Adddddddddd Showwww Destroyyyyyyyyyyy"), 1u);
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Splash"));
}

TEST_F(Failures, ACrashAfterTheLevelIsCompleteStillFails) {
    g.controller().levelComplete = true;
    raiseGear();
    drop(200, 600, 4, 5);
    EXPECT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
}

TEST_F(Failures, StoppedGameTimeHoldsTheFailureSequence) {
    raiseGear();
    drop(200, 600, 4, 5);
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    g.clock().timeScale = 0;  // the fuel ran out meanwhile
    g.world.runFor(10);
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Explosion"));
    g.clock().timeScale = 1;
    EXPECT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 6));
}

}  // namespace
}  // namespace sky::test
