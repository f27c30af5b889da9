// The GamePlay scene's set-up and controls: which level and plane are live, the buttons that
// leave, restart, pause and go on, the rings, the hints and the plane held until the throttle.
#include <gtest/gtest.h>

#include "flight/data_implementer.h"
#include "flight/game_manager.h"
#include "flight/level_common.h"
#include "flight/level_load_manager.h"
#include "flight/refill_video_ad.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// The order matters: CarCase::shown is an index into this list, so a plane moved or inserted here
// shifts the expected results of the whole table.
const char* const kPlanes[] = {"/MainCar", "/PlayerCar1", "/PlayerCar2", "/PlayerCar3"};

// One row of the table: the car number handed to the fixture and the plane that must then be
// visible. {3, 2} means car 3 shows kPlanes[2], which is "/PlayerCar2".
struct CarCase {
    int carNo;
    int shown;  // index into kPlanes
};

class PlaneChoice : public ::testing::TestWithParam<CarCase> {};

TEST_P(PlaneChoice, ShowsOnlyThePlaneOfCarNo) {
    GameplayWorld g({.car = GetParam().carNo});
    // All four planes are checked, so a second plane left visible fails just as a missing one
    // does.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g.shown(kPlanes[i]), i == GetParam().shown) << kPlanes[i];
    EXPECT_EQ(g.plane()->path(), kPlanes[GetParam().shown]);
    // The number is kept as given even when it names no plane: for car 5 MainCar is shown, yet
    // carSelect must still read 5.
    EXPECT_EQ(g.world.component<DataImplementer>("/GameSystems").carSelect, GetParam().carNo);
}

// 0 (absent), 5 and -1 keep the scene's own choice, MainCar.
INSTANTIATE_TEST_SUITE_P(Table, PlaneChoice,
                         ::testing::Values(CarCase{1, 0}, CarCase{2, 1}, CarCase{3, 2}, CarCase{4, 3}, CarCase{0, 0},
                                           CarCase{5, 0}, CarCase{-1, 0}));

TEST(LevelChoice, ShowsOnlyTheRootOfLevelNo) {
    for (int level : {1, 7, 20}) {
        GameplayWorld g({.level = level});
        // Root names count from 1, so the loop does too.
        for (int n = 1; n <= gameplayCast().levels; ++n)
            EXPECT_EQ(g.shown("/Level" + std::to_string(n)), n == level) << "LevelNo " << level << ", root " << n;
        // Lookups by the tag "Level" must find a single root, or a script could pick up a hidden
        // level's rings and destination.
        EXPECT_EQ(g.engine().findAllWithTag("Level").size(), 1u);
    }
}

// No root answers: nothing that looks for the level may fail, and the flight goes on.
TEST(LevelChoice, ALevelNumberNamingNoRootHidesThemAllAndNothingBreaks) {
    // 0 and 21 lie just outside the range 1 to 20, and -3 is well below it.
    for (int level : {0, 21, -3}) {
        GameplayWorld g({.level = level});
        EXPECT_TRUE(g.engine().findAllWithTag("Level").empty()) << level;
        // No start point either: stand the plane where one would be, at the near end of a runway.
        GameObject* runway = g.engine().findPath("/World/Airports", true);
        // Ends as null when the airports are absent or have no children, so the assertion below
        // reports it instead of the test dereferencing nothing.
        runway = runway && !runway->children().empty() ? runway->children().front()->findChild("Runway") : nullptr;
        ASSERT_NE(runway, nullptr) << "the world has no runway";
        auto* strip = runway->getComponent<BoxCollider>();
        ASSERT_NE(strip, nullptr);
        Transform& way = runway->transform();
        // Half the strip's length back from its centre, less 100 so that the wheels stand on the
        // strip and not on its edge. A strip 3000 long gives a point 1400 behind the centre.
        Vec3 nearEnd = way.position() - way.forward() * (strip->size.z / 2 - 100);
        g.plane()->transform().setPosition(Vec3(nearEnd.x, 2.05f, nearEnd.z));
        g.plane()->transform().setRotation(way.rotation());
        g.input().setAxis("Vertical", 1);
        g.world.runFor(3);
        // The refill and the sound switch are called by hand, as nothing in this short flight
        // would trigger them. Getting through both calls with no level root present is part of
        // what is tested.
        g.world.component<RefillVideoAd>("/GameSystems").HandleShowResult(ShowResult::Finished);
        g.controller().SoundManager(false);
        g.world.runFor(1);
        EXPECT_GT(g.controller().ForwardSpeed, 20) << "the plane still flies";
        EXPECT_EQ(g.controller().StartTime, 0.0f);
        // No landing has opened the panel, so it is activated here to make its Next button
        // available.
        g.world.get("/Canvas/Complete").setActive(true);
        g.world.press("/Canvas/Complete/Next");
        g.world.frame();
        // Next only adds one below 20 and otherwise goes to 1, with no repair of odd numbers: 0
        // gives 1, -3 gives -2 and 21 gives 1.
        EXPECT_EQ(g.prefs().getInt("LevelNo", 0), level < 20 ? level + 1 : 1) << level;
    }
}

TEST(Buttons, NextLevelCountsOnAndWrapsAfterTwenty) {
    // 19 to 20 is the last plain step, which shows that the wrap does not come one level early.
    for (auto [from, to] : {std::pair{1, 2}, std::pair{19, 20}, std::pair{20, 1}}) {
        GameplayWorld g({.level = from});
        g.world.get("/Canvas/Complete").setActive(true);
        g.world.press("/Canvas/Complete/Next");
        // The press itself stops time and saves the number; both are checked before the frame that
        // loads the new scene.
        EXPECT_EQ(g.clock().timeScale, 0.0);
        EXPECT_EQ(g.prefs().getInt("LevelNo", 0), to);
        g.world.frame();  // the reload
        EXPECT_TRUE(g.shown("/Level" + std::to_string(to))) << from;
        g.world.frame();
        EXPECT_EQ(g.clock().timeScale, 1.0) << "the new scene's start sets it back";
    }
}

TEST(Buttons, RestartReloadsWithoutSavingAndWithoutAnAdvert) {
    // Starts from 900 saved, so the ring's 500 makes 1400 in the scorer while the stored value
    // stays at 900.
    GameplayWorld g({.prefs = {{"MoneyPrize", 900}}});
    g.plane()->transform().setPosition(g.ringPosition(0));
    g.world.runFor(0.1);
    // Stops the test if the ring did not pay, since finding 900 after the restart would then prove
    // nothing.
    ASSERT_EQ(g.plane()->getComponent<CollectingPoint>()->Money, 1400);
    // Called directly and not through the game-over button, whose press also shows an advert.
    g.world.component<LevelLoadManager>("/GameSystems").RestartLevel();
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 0.0f);
    g.world.runFor(0.1);
    // The scorer is fetched again because the reload replaces the scene's objects; a pointer from
    // before it would be stale.
    EXPECT_EQ(g.plane()->getComponent<CollectingPoint>()->Money, 900) << "ring money is lost";
    EXPECT_EQ(g.prefs().getInt("MoneyPrize", 0), 900);
    EXPECT_EQ(g.prefs().getInt("SavedLevel1", 0), 0);
    EXPECT_NE(g.world.find("/Level1/Rings/Ring1"), nullptr) << "the ring is back";
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 1.0f);
    EXPECT_FALSE(g.world.log.contains("Showing ad for zone: "));
}

TEST(Buttons, TheGameOverRestartShowsAnAdBreakAndReloadsAtOnce) {
    for (bool interstitial : {true, false}) {
        GameplayWorld g({.interstitial = interstitial});
        g.world.runFor(0.5);
        // A source made by the test, which no script in the scene has a reference to, so its
        // silence shows that the muting searches for sources. Its volume has to be read before the
        // next frame, as the reload ends the old scene.
        AudioSource& horn = g.engine().createObject("Horn").addComponent<AudioSource>();
        ASSERT_EQ(interstitialLoaded(g.engine()), interstitial);
        g.world.get("/Canvas/GameOver").setActive(true);
        g.world.press("/Canvas/GameOver/Restart");
        // With an interstitial this goes from loaded to used up; without one it was false from the
        // start, and the log check below tells the two cases apart.
        EXPECT_FALSE(interstitialLoaded(g.engine())) << "shown, when there was one";
        EXPECT_EQ(horn.volume, 0.0f) << "the scene being left goes quiet";
        EXPECT_EQ(g.world.log.contains("Showing ad for zone: "), !interstitial);
        g.world.frame();
        EXPECT_FALSE(g.shown("/Canvas/GameOver")) << "reloaded without waiting for the advert";
    }
}

TEST(Buttons, PauseThenMainLeavesWithTimeAndSoundBack) {
    GameplayWorld g;
    g.world.press("/Canvas/HUD/PauseButton");
    EXPECT_EQ(g.clock().timeScale, 0.0);
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 0.0f);
    EXPECT_TRUE(g.shown("/Canvas/PausePanel"));
    g.world.press("/Canvas/PausePanel/Menu");
    // Both values come back in the press, before the scene changes. They are checked again after
    // the load because the clock and the audio service belong to the engine, so a zero left in
    // them would carry over into the menu.
    EXPECT_EQ(g.clock().timeScale, 1.0);
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 1.0f);
    g.world.frame();
    EXPECT_EQ(g.engine().sceneName(), "MainMenu");
    EXPECT_EQ(g.clock().timeScale, 1.0);
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 1.0f);
}

TEST(Buttons, PauseAndResume) {
    GameplayWorld g;
    g.world.press("/Canvas/HUD/PauseButton");
    g.world.runFor(1);
    // Read at the end of the pause, so the comparison below shows fuel draining after Resume.
    float fuel = g.fuel().timeLeft;
    g.world.press("/Canvas/PausePanel/Resume");
    EXPECT_FALSE(g.shown("/Canvas/PausePanel"));
    EXPECT_EQ(g.clock().timeScale, 1.0);
    EXPECT_EQ(g.engine().service<Audio>().masterVolume, 1.0f);
    g.world.runFor(0.5);
    EXPECT_LT(g.fuel().timeLeft, fuel);
}

TEST(Buttons, PlayShowsTheLoadingPanelForTwoSecondsEvenWhenPaused) {
    GameplayWorld g({.level = 4});
    GameManager& manager = g.world.component<GameManager>("/GameSystems");
    // With time scaled to zero, a wait counted in game time would never end, so the two seconds
    // must run on unscaled time.
    manager.Pause(true);
    manager.MainMenuButton("Play");
    EXPECT_TRUE(g.shown("/Canvas/Loading"));
    // 1.9 s and then 2.1 s in all bracket the two-second wait; the extra frame after that leaves
    // room for the load.
    g.world.runFor(1.9);
    EXPECT_TRUE(g.shown("/Canvas/Loading"));
    g.world.runFor(0.2);
    g.world.frame();
    EXPECT_FALSE(g.shown("/Canvas/Loading")) << "GamePlay loaded again";
    EXPECT_TRUE(g.shown("/Level4"));
    // Names other than "Play" must not open the panel. The manager is looked up again in the loop
    // because the one above went with the old scene.
    for (const char* other : {"", "main", "Level7"}) {
        g.world.component<GameManager>("/GameSystems").MainMenuButton(other);
        g.world.frame();
        EXPECT_FALSE(g.shown("/Canvas/Loading")) << other;
    }
}

TEST(Plane, StandsImmovableUntilTheThrottleOpens) {
    GameplayWorld g;
    Vec3 start = g.plane()->transform().position();
    for (int i = 0; i < 60; ++i) {
        // An upward and forward push on each of 60 frames would move a free body; a kinematic one
        // ignores forces, which is why the position can be compared exactly.
        g.body().addForce(Vec3(50, 200, 300));
        g.world.frame();
    }
    EXPECT_EQ(g.plane()->transform().position(), start);
    EXPECT_TRUE(g.body().isKinematic());
    g.input().setAxis("Vertical", 1);
    g.world.runFor(2);
    EXPECT_FALSE(g.body().isKinematic());
    EXPECT_GT(glm::distance(g.plane()->transform().position(), start), 5.0f);
}

TEST(Plane, StartsOnTheLevelsStartPoint) {
    GameplayWorld g({.level = 2});
    Transform& point = g.level()->findChild("PlaneLocationPoint")->transform();
    EXPECT_EQ(g.plane()->transform().position(), point.position());
    // The direction is worked out from a rotation and may differ by rounding, so it gets a
    // tolerance where the position does not.
    EXPECT_LT(glm::distance(g.plane()->transform().forward(), point.forward()), 1e-5f);
}

TEST(Rings, EachCountsOnceForAPointAndFiveHundred) {
    // The saved 1200 differs from zero so that total and flight money can be told apart: after one
    // ring the scorer holds 1700 and the HUD shows $500.
    GameplayWorld g({.prefs = {{"MoneyPrize", 1200}}});
    EXPECT_EQ(g.text("/Canvas/HUD/Rings"), "Point 0 / 7");
    EXPECT_EQ(g.text("/Canvas/HUD/Money"), "$0");
    CollectingPoint& scorer = *g.plane()->getComponent<CollectingPoint>();
    g.plane()->transform().setPosition(g.ringPosition(0));
    // A ring counted again while the plane stays inside would give a score of 2 and 2200 in money.
    g.world.runFor(0.5);  // the plane stays in the ring's volume
    EXPECT_EQ(scorer.score(), 1);
    EXPECT_EQ(scorer.Money, 1700);
    EXPECT_EQ(g.text("/Canvas/HUD/Money"), "$500") << "the money of this flight, not the total";
    EXPECT_EQ(g.text("/Canvas/HUD/Rings"), "Point 1 / 7");
    EXPECT_EQ(g.world.find("/Level1/Rings/Ring1"), nullptr) << "removed from the scene";
    EXPECT_TRUE(g.shown("/Collectsound"));
    EXPECT_TRUE(g.world.component<AudioSource>("/Collectsound").isPlaying()) << "the chime is heard";
}

TEST(Rings, EveryRingIsHeard) {
    GameplayWorld g;
    AudioSource& chime = g.world.component<AudioSource>("/Collectsound");
    EXPECT_FALSE(chime.isPlaying()) << "nothing before the first ring";
    // Ring indices start at 0 here, while the scene's names start at 1: index 0 is Ring1.
    for (int ring = 0; ring < 3; ++ring) {
        g.plane()->transform().setPosition(g.ringPosition(ring));
        g.world.runFor(0.1);
        EXPECT_TRUE(chime.isPlaying()) << "ring " << ring + 1;
        // The ring was entered about 0.1 s ago, so a playhead under 0.2 means the clip was started
        // afresh.
        EXPECT_LT(chime.playhead, 0.2) << "from the start, ring " << ring + 1;
        // Brings the time since the ring to 1.1 s, just past the second after which the chime is
        // hidden, and leaves it ready for the next ring.
        g.world.runFor(1.0);
        EXPECT_FALSE(chime.isPlaying()) << "hidden after its second, ring " << ring + 1;
    }
}

TEST(Rings, ASecondRingWithinASecondIsCutShort) {
    GameplayWorld g;
    g.plane()->transform().setPosition(g.ringPosition(0));
    g.world.runFor(0.5);
    g.plane()->transform().setPosition(g.ringPosition(1));
    // The checks fall at about 0.95 s and 1.05 s after the first ring. The second ring, taken at
    // 0.5 s, does not extend the time; a second of its own would last until 1.5 s.
    g.world.runFor(0.45);
    EXPECT_TRUE(g.shown("/Collectsound"));
    g.world.runFor(0.1);
    EXPECT_FALSE(g.shown("/Collectsound")) << "hidden 1 s after the first ring";
    EXPECT_EQ(g.plane()->getComponent<CollectingPoint>()->score(), 2);
}

// Hints of the first four levels, sampled on a flight: the throttle hint at a standstill, the
// stick hint on the take-off roll, none from altitude 4.
TEST(Hints, OnlyInTheFirstFourLevels) {
    // Levels 4 and 5 sit on either side of the limit.
    for (int level : {1, 4, 5, 12}) {
        GameplayWorld g({.level = level});
        bool early = level <= 4;
        g.world.runFor(0.2);
        EXPECT_EQ(g.shown("/Canvas/HUD/Hints/ThrottleUp"), early) << level;
        EXPECT_EQ(g.shown("/Canvas/HUD/ThrottleArrows/Up"), early) << level;
        g.autopilot();
        // stickHintAt70 starts true so that levels which show no stick hint pass its check; the
        // other two flags latch once they have been seen.
        bool stickHint = false, stickHintAt70 = true, throttleHintMoving = false;
        ASSERT_TRUE(g.runUntil([&] {
            AeroplaneController& model = *g.plane()->getComponent<AeroplaneController>();
            bool stick = g.shown("/Canvas/HUD/Hints/Joypad");
            // Judged only at the first sample that shows the hint, when the throttle must already
            // be above 0.8 and the speed above 70.
            if (stick && !stickHint) stickHintAt70 = model.Throttle() > 0.8f && g.controller().ForwardSpeed > 70;
            stickHint |= stick;
            throttleHintMoving |= stick && g.shown("/Canvas/HUD/Hints/ThrottleUp");
            // Flying on to altitude 10 takes the plane well past 4, so the hints must be gone when
            // they are checked after the flight.
            return model.Altitude() > 10;
        }, 20));
        EXPECT_EQ(stickHint, early) << level;
        EXPECT_TRUE(stickHintAt70) << level;
        EXPECT_FALSE(throttleHintMoving) << level;
        EXPECT_FALSE(g.shown("/Canvas/HUD/Hints/Joypad")) << "hidden from altitude 4";
        EXPECT_FALSE(g.shown("/Canvas/HUD/StickArrows/Pull"));
    }
}

TEST(Hud, SpeedAndAltitude) {
    GameplayWorld g;
    EXPECT_EQ(g.text("/Canvas/HUD/SpeedText"), "RPM:  0 KM/H");
    GameObject* start = g.startPoint();
    ASSERT_NE(start, nullptr);
    Vec3 ahead = start->transform().forward();
    // Speeds are given in km/h and divided by 3.6 for the body: 212 becomes about 58.9 units per
    // second.
    g.coast(start->transform().position() + Vec3(0, 30, 0) + ahead * 500.0f, ahead * (212 / 3.6f));
    g.world.runFor(0.2);
    EXPECT_EQ(g.text("/Canvas/HUD/SpeedText"), "RPM:  212 KM/H");
    // Pins rounding to the nearest whole number: 0.4 shows 0 and 0.5 shows 1, where cutting off
    // the fraction would show 0 for both.
    for (auto [kmh, shown] : {std::pair{0.4, "RPM:  0 KM/H"}, std::pair{0.5, "RPM:  1 KM/H"}, std::pair{3.0, "RPM:  3 KM/H"}}) {
        g.body().setVelocity(ahead * float(kmh / 3.6));
        g.world.frame();
        EXPECT_EQ(g.text("/Canvas/HUD/SpeedText"), shown) << kmh;
    }
}

TEST(Hud, TrailsWhileMovingAndTheSpeedEffectFrom600) {
    GameplayWorld g;
    std::string trail = g.plane()->path() + "/Effects/TrailLeft";
    EXPECT_FALSE(g.shown(trail));
    GameObject* start = g.startPoint();
    ASSERT_NE(start, nullptr);
    Vec3 ahead = start->transform().forward();
    // 3.1 km/h, about 0.86 units per second, is just over the limit for the trails.
    g.coast(start->transform().position() + Vec3(0, 200, 0) + ahead * 500.0f, ahead * (3.1f / 3.6f));
    g.world.runFor(0.1);
    EXPECT_TRUE(g.shown(trail)) << "above 3 km/h";
    // The order matters: 599.9 and 600 fix the threshold as inclusive, and the drop from 700 to 10
    // shows that the effect goes off again.
    for (auto [kmh, effect] : {std::pair{599.9, false}, std::pair{600.0, true}, std::pair{700.0, true}, std::pair{10.0, false}}) {
        g.body().setVelocity(ahead * float(kmh / 3.6));
        g.world.runFor(0.05);
        EXPECT_EQ(g.shown("/Main Camera/SpeedEffect"), effect) << kmh;
    }
}

}  // namespace
}  // namespace sky::test
