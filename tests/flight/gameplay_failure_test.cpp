// Crashes and water falls in the GamePlay scene: what counts as a crash, the two timed
// failures to the game-over panel, and that the first failure is the only one.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "flight/destroy_plane.h"
#include "platform/audio/engine_sound.h"
#include "platform/physics/collider.h"
#include "platform/render/components.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Everything solid the plane touched.
class Touches : public Component {
public:
    // Names in the order the contacts began, so the front one tells what was hit first; an object
    // touched again is listed again.
    std::vector<std::string> names;
    void onCollisionEnter(const Collision& c) override { names.push_back(c.gameObject ? c.gameObject->name() : "?"); }
};

// Shared setup for the failure tests on level 3. A test raises the gear if it needs to, drops the
// plane over ground, runway or sea, and then waits for levelFailed as the start of the timed
// sequence. touches stays null until drop() and runway until dropOnRunway().
class Failures : public ::testing::Test {
protected:
    DestroyPlane& crash() { return *g.plane()->getComponent<DestroyPlane>(); }
    AeroplaneController& model() { return *g.plane()->getComponent<AeroplaneController>(); }
    // Gear up while the plane still stands, then the retraction clip's second.
    void raiseGear() {
        // Called directly, since the plane is still standing. The gear flag flips at once, but the
        // wheels need the clip's second to move, hence the 1.1 s.
        model().Landingwheel();
        g.world.runFor(1.1);
        ASSERT_FALSE(model().CallOnce);
    }
    // Drops the plane from `height` over a spot, falling at `sink` units per second.
    void drop(Vec3 spot, float height, float sink) {
        // The recorder is added at the drop, so contacts begun while the plane stood at the start
        // are not in its list.
        touches = &g.plane()->addComponent<Touches>();
        g.place(spot + Vec3(0, height, 0), Vec3(0, -sink, 0));
    }
    // Open ground near the start, the start runway 300 m on from the start point, open sea.
    void dropOnGround(float height, float sink) {
        auto ground = g.groundNearStart();
        // A failed ASSERT leaves only this helper, not the test, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(ground) << "no open ground near the start";
        drop(*ground, height, sink);
    }
    void dropOnRunway(float height, float sink) {
        GameObject* start = g.startPoint();
        ASSERT_NE(start, nullptr);
        runway = g.startRunway();
        ASSERT_NE(runway, nullptr) << "the start point stands on no runway";
        Vec3 on = start->transform().position() + start->transform().forward() * 300.0f;
        Vec3 surface(0);
        // Looks down from 10 above the spot to get the surface height, and makes sure that the
        // runway still reaches this far.
        ASSERT_EQ(g.below(on + Vec3(0, 10, 0), &surface), runway);
        drop(surface, height, sink);
    }
    std::optional<Vec3> sea() {
        auto spot = g.seaNearStart();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. Callers check the optional themselves.
        EXPECT_TRUE(spot) << "no open sea near the start";
        return spot;
    }

    GameplayWorld g{{.level = 3}};
    Touches* touches = nullptr;
    GameObject* runway = nullptr;
};

// The sequence counted from the hit: fire and freeze at 0, explosion at 2.0 s, ad panel at 2.5 s,
// log line at 4.5 s, game-over panel one real second later. Each wait has a 3 s limit, enough for
// the longest gap of 2 s.
TEST_F(Failures, TerrainContactCrashesAndEndsOnTheGameOverPanelAfterFourAndAHalfSeconds) {
    ASSERT_NO_FATAL_FAILURE(raiseGear());
    ASSERT_NO_FATAL_FAILURE(dropOnGround(4, 5));
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    // Both clocks are noted because game time is stopped by the time the last panel shows; only
    // the unscaled clock can measure the whole 5.5 s.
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
    ASSERT_NO_FATAL_FAILURE(raiseGear());
    ASSERT_NO_FATAL_FAILURE(dropOnRunway(4, 5));
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    ASSERT_FALSE(touches->names.empty());
    // The first contact must be the runway itself, so that the crash cannot be put down to terrain
    // beside it.
    EXPECT_EQ(touches->names.front(), runway->name());
}

TEST_F(Failures, AHardTouchdownOnTheRunwayWithTheGearDownIsNoCrash) {
    ASSERT_NO_FATAL_FAILURE(dropOnRunway(6, 40));  // the suspension bottoms out and the fuselage hits the runway
    g.world.runFor(3);
    // Without this contact the test would pass even if the fuselage had never come down on the
    // runway.
    EXPECT_NE(std::find(touches->names.begin(), touches->names.end(), runway->name()), touches->names.end())
        << "the fuselage did touch the runway";
    EXPECT_FALSE(crash().levelFailed);
    EXPECT_FALSE(g.controller().LevelNotRepeat);
}

TEST_F(Failures, WaterEndsOnTheGameOverPanelAfterThreeAndAHalfSeconds) {
    auto lake = sea();
    ASSERT_TRUE(lake);
    FollowCamera& camera = g.world.component<FollowCamera>("/Main Camera");
    drop(*lake, 3, 0);  // gently, so the plane is still sinking when it is frozen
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
    // Builds a whole new world per case, because the first failure would block the second.
    for (bool water : {false, true}) {
        SCOPED_TRACE(water ? "water" : "crash");
        GameplayWorld g({.level = 3});
        auto& failure = *g.plane()->getComponent<DestroyPlane>();
        g.input().setAxis("Vertical", 1);
        // The plane starts out kinematic and an open throttle releases it. That same release must
        // not act again after a failure has frozen the plane.
        ASSERT_TRUE(g.runUntil([&] { return !g.body().isKinematic(); }, 1)) << "the open throttle releases the plane";
        auto spot = water ? g.seaNearStart() : g.groundNearStart();
        ASSERT_TRUE(spot) << "no open sea or ground near the start";
        if (water) {
            g.place(*spot + Vec3(0, 8, 0), Vec3(0, -5, 0));
        } else {
            g.plane()->getComponent<AeroplaneController>()->Landingwheel();
            g.place(*spot + Vec3(0, 4, 0), Vec3(0, -5, 0));
        }
        ASSERT_TRUE(g.runUntil([&] { return failure.levelFailed; }, 3));
        // A crash freezes the plane at once, water only after a second, so the limit of 2 s covers
        // both.
        ASSERT_TRUE(g.runUntil([&] { return g.body().isKinematic(); }, 2));
        // With the throttle at 0 the rest would prove nothing, as there would be no open throttle
        // to thaw the plane.
        ASSERT_GT(g.plane()->getComponent<AeroplaneController>()->Throttle(), 0);
        Vec3 frozenAt = g.plane()->transform().position();
        ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 8));
        g.clock().timeScale = 1;  // a fallback video ended
        g.world.runFor(3);
        EXPECT_TRUE(g.body().isKinematic());
        // Compared exactly: a frozen body must not drift at all in the 3 s of running time.
        EXPECT_EQ(g.plane()->transform().position(), frozenAt);
    }
}

TEST_F(Failures, OnlyTheFirstFailureCounts) {
    ASSERT_NO_FATAL_FAILURE(raiseGear());
    ASSERT_NO_FATAL_FAILURE(dropOnGround(4, 5));
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    // A splash after the crash, and more contacts, start nothing more.
    auto lake = sea();
    ASSERT_TRUE(lake);
    // The crash froze the body, so it is released by hand before being put 3 below the sea
    // surface, where it could set off the water failure.
    g.body().setKinematic(false);
    g.plane()->transform().setPosition(*lake + Vec3(0, -3, 0));
    // 8 s outlasts the crash sequence of 5.5 s, so a second sequence started by the water would
    // have had time to log its own line.
    g.world.runFor(8);
    EXPECT_EQ(g.world.log.count("Adddddddddd Showwww Destroyyyyyyyyyyy"), 1u);
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Splash"));
}

TEST_F(Failures, ACrashAfterTheLevelIsCompleteStillFails) {
    // Sets the completed state directly, without flying the level; the crash must still set
    // levelFailed.
    g.controller().levelComplete = true;
    ASSERT_NO_FATAL_FAILURE(raiseGear());
    ASSERT_NO_FATAL_FAILURE(dropOnGround(4, 5));
    EXPECT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
}

// Into the sea at speeds up to a dive's, steep and shallow, over deep and shallow water: until
// the game-over panel the plane's centre never goes below the ground under it (the sea floor
// stops it; before, a fast one went through) and the altitude read-out never goes negative.
TEST(WaterFall, NeverGoesThroughTheSeaFloorNorReadsANegativeAltitude) {
    struct Case {
        float speed, sink;  // m/s along the way in, and the share of it downwards
        bool shallow;
    };
    const Case cases[] = {{40, 0.5f, false},  {100, 0.5f, false}, {170, 0.5f, false}, {250, 0.5f, false},
                          {170, 1.0f, false}, {400, 1.0f, false}, {170, 0.15f, false}, {60, 0.3f, true},
                          {170, 0.5f, true},  {250, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.speed)) + " m/s, sink " + std::to_string(c.sink) +
                     (c.shallow ? ", shallow" : ", deep"));
        GameplayWorld g({.level = 3});
        float sea = g.waterSurface();
        auto spot = c.shallow ? g.findAroundStart([&](GameObject* under, Vec3 ground) {
            return under->getComponent<TerrainCollider>() && ground.y < sea - 2 && ground.y > sea - 8;
        })
                              : g.seaNearStart();
        ASSERT_TRUE(spot) << "no such sea near the start";
        Vec3 v = glm::normalize(Vec3(0, -c.sink, std::sqrt(1 - c.sink * c.sink))) * c.speed;
        Vec3 entry(spot->x, sea, spot->z);
        g.place(entry - v * 0.1f, v);  // a tenth of a second before the surface
        auto& failure = *g.plane()->getComponent<DestroyPlane>();
        Text& altitude = g.world.component<Text>("/Canvas/HUD/AltitudeText");
        float lowest = 1e9f;
        std::string lowestText;
        bool over = g.runUntil(
            [&] {
                Vec3 p = g.plane()->transform().position(), ground(0);
                if (g.below(Vec3(p.x, 2000, p.z), &ground)) lowest = std::min(lowest, p.y - ground.y);
                if (altitude.text.starts_with("Alt -")) lowestText = altitude.text;
                return g.shown("/Canvas/GameOver");
            },
            10);
        ASSERT_TRUE(failure.levelFailed);
        EXPECT_TRUE(over);
        EXPECT_GE(lowest, 0.0f) << "the plane's centre went that far below the ground";
        EXPECT_EQ(lowestText, "");
    }
}

// The game-over panel names what ended the flight, under its title.
TEST(FailureCause, TheGameOverPanelSaysWhatEndedTheFlight) {
    enum class Where { Ground, RunwayGearUp, Sea, Obstacle };
    struct Case {
        Where where;
        const char* cause;
    };
    const Case cases[] = {{Where::Ground, "You flew into the ground."},
                          {Where::RunwayGearUp, "You touched the runway with the gear up."},
                          {Where::Sea, "You came down in the sea."},
                          {Where::Obstacle, "You flew into an obstacle."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        GameplayWorld g({.level = 3});
        auto& model = *g.plane()->getComponent<AeroplaneController>();
        std::optional<Vec3> spot;
        if (c.where == Where::Sea) {
            spot = g.seaNearStart();
        } else if (c.where == Where::Obstacle) {
            // a block standing high over the ground, the plane falling onto its top
            spot = g.groundNearStart();
            ASSERT_TRUE(spot);
            *spot += Vec3(0, 60, 0);
            GameObject& block = g.engine().createObject("Block");
            block.transform().setPosition(*spot - Vec3(0, 5, 0));
            block.addComponent<BoxCollider>().size = Vec3(40, 10, 40);
            g.world.frame();
        } else {
            model.Landingwheel();
            g.world.runFor(1.1);
            if (c.where == Where::Ground) {
                spot = g.groundNearStart();
            } else {
                GameObject* start = g.startPoint();
                ASSERT_NE(g.startRunway(), nullptr);
                Vec3 surface(0);
                g.below(start->transform().position() + start->transform().forward() * 300.0f + Vec3(0, 10, 0), &surface);
                spot = surface;
            }
        }
        ASSERT_TRUE(spot);
        g.place(*spot + Vec3(0, 4, 0), Vec3(0, -5, 0));
        ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 8));
        EXPECT_EQ(g.text("/Canvas/GameOver/Title"), "LEVEL FAILED");
        EXPECT_EQ(g.text("/Canvas/GameOver/Cause"), c.cause);
    }
}

// The out-of-fuel menu says why the flight stopped, under its title.
TEST(FailureCause, TheOutOfFuelMenuSaysTheFuelRanOut) {
    GameplayWorld g;
    g.fuel().timeLeft = 0.01f;
    ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/FuelMenu"); }, 1));
    EXPECT_EQ(g.text("/Canvas/FuelMenu/Title"), "OUT OF FUEL");
    EXPECT_TRUE(g.shown("/Canvas/FuelMenu/Cause"));
    EXPECT_EQ(g.text("/Canvas/FuelMenu/Cause"), "The fuel ran out before the landing.");
}

// A dive into the island that fast covers more than the plane's height in a physics step: the
// ground still stops it, and the crash is one.
TEST(FastCrash, NeverGoesThroughTheGround) {
    for (float speed : {170.0f, 400.0f}) {
        SCOPED_TRACE(std::to_string(int(speed)) + " m/s straight down");
        GameplayWorld g({.level = 3});
        auto spot = g.groundNearStart();
        ASSERT_TRUE(spot) << "no open ground near the start";
        g.place(*spot + Vec3(0, speed * 0.1f, 0), Vec3(0, -speed, 0));
        auto& failure = *g.plane()->getComponent<DestroyPlane>();
        ASSERT_TRUE(g.runUntil([&] { return failure.levelFailed; }, 1)) << "no crash: through the ground";
        g.world.runFor(1);
        Vec3 p = g.plane()->transform().position(), ground(0);
        ASSERT_TRUE(g.below(Vec3(p.x, 2000, p.z), &ground));
        EXPECT_GE(p.y, ground.y);
    }
}

TEST_F(Failures, StoppedGameTimeHoldsTheFailureSequence) {
    ASSERT_NO_FATAL_FAILURE(raiseGear());
    ASSERT_NO_FATAL_FAILURE(dropOnGround(4, 5));
    ASSERT_TRUE(g.runUntil([&] { return crash().levelFailed; }, 3));
    g.clock().timeScale = 0;  // the fuel ran out meanwhile
    // Frames go on while game time stands still. The explosion is due 2 s of game time after the
    // hit, so even 10 s must not bring it.
    g.world.runFor(10);
    EXPECT_FALSE(g.shown(g.plane()->path() + "/Effects/Explosion"));
    g.clock().timeScale = 1;
    // The sequence picks up where it stopped; 6 s leaves room for the full 5.5 s to the panel.
    EXPECT_TRUE(g.runUntil([&] { return g.shown("/Canvas/GameOver"); }, 6));
}

}  // namespace
}  // namespace sky::test
