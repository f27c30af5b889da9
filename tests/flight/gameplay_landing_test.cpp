// Flights of the GamePlay scene to a gear-down stop in the landing zone, and what a landing
// counts: the saved level and money, the stars from the fuel left, the panel and its advert.
#include <gtest/gtest.h>

#include "flight/collecting_point.h"
#include "platform/audio/engine_sound.h"
#include "platform/render/components.h"
#include "platform/ui/layout.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Every level, on a plane that changes every two levels so each plane flies both ways, flown by
// the reference autopilot (the content's own test flies every level on every plane).
class EveryLevel : public ::testing::TestWithParam<int> {};

// Integer division pairs the levels: 1 and 2 fly car 1, 3 and 4 car 2, and after twice as many
// levels as there are planes the remainder brings car 1 back. The final + 1 is there because cars
// are numbered from 1.
TEST_P(EveryLevel, TheTestPilotCompletesIt) {
    int level = GetParam(), car = (level - 1) / 2 % int(gameplayCast().planes.size()) + 1;
    GameplayWorld g({.level = level, .car = car});
    ASSERT_NE(g.level(), nullptr);
    // Read before the pilot starts, the tank's value also serves as the time limit in seconds,
    // with 10 to spare. A plane that never stops in the zone then makes runUntil return false
    // instead of looping for ever.
    double tank = g.fuel().temp;
    g.autopilot();
    EXPECT_TRUE(g.runUntil([&] { return g.controller().levelComplete; }, tank + 10)) << "car " << car;
    EXPECT_FALSE(g.plane()->getComponent<DestroyPlane>()->levelFailed) << "car " << car;
    EXPECT_EQ(g.prefs().getInt("SavedLevel" + std::to_string(level), 0), 1);
}

// Range leaves out its end value, so the + 1 is what brings in the last level.
INSTANTIATE_TEST_SUITE_P(GameplayLanding, EveryLevel, ::testing::Range(1, gameplayCast().levels + 1));

// The whole table, every level on every plane (run it by hand after a change to
// a plane or a level with --gtest_also_run_disabled_tests).
TEST(GameplayLanding, DISABLED_EveryLevelOnEveryPlane) {
    for (int car = 1; car <= int(gameplayCast().planes.size()); ++car)
        for (int level = 1; level <= gameplayCast().levels; ++level) {
            // Each pair gets its own world, destroyed at the end of the pass, so no flight starts
            // from another's scene. A missing level ends the whole table through ASSERT_NE, while
            // a failed flight is only recorded and the next pair still flies.
            GameplayWorld g({.level = level, .car = car});
            ASSERT_NE(g.level(), nullptr);
            double tank = g.fuel().temp;
            g.autopilot();
            EXPECT_TRUE(g.runUntil([&] { return g.controller().levelComplete; }, tank + 10)) << "level " << level << " car " << car;
        }
}

// One way the ad break can go: whether the interstitial network fills, and the log line by which
// the test recognises the advert that follows.
struct AdPath {
    bool interstitial;
    const char* shownLog;
};

class CompletedFlight : public ::testing::TestWithParam<AdPath> {};

// The money starts at 1200 so that the landing has to add to a balance, not overwrite it: 7 rings
// at 500 each make 1200 + 3500 = 4700.
TEST_P(CompletedFlight, SavesTheLevelAndMoneyRatesAndOpensThePanelAfterOneAdBreak) {
    GameplayWorld g({.interstitial = GetParam().interstitial, .prefs = {{"MoneyPrize", 1200}}});
    ASSERT_FALSE(g.shown("/Canvas/Complete"));
    AudioSource& horn = g.engine().createObject("Horn").addComponent<AudioSource>();
    double tank = g.fuel().temp;
    g.autopilot();
    // runUntil looks at the log after each frame and returns on the one where the stop appears.
    // The save, the money and the rating checked below must therefore be finished within that same
    // frame; only the panel may come later.
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Planee Stoppppppppppppppppp"); }, tank + 10));
    int rings = g.plane()->getComponent<CollectingPoint>()->score();
    EXPECT_EQ(rings, 7);
    EXPECT_EQ(g.prefs().getInt("SavedLevel1", 0), 1);
    EXPECT_EQ(g.prefs().getInt("MoneyPrize", 0), 1200 + 500 * rings);
    EXPECT_TRUE(g.controller().levelComplete);
    EXPECT_TRUE(g.controller().LevelNotRepeat);
    EXPECT_TRUE(g.world.log.contains("Collided1"));
    float left = g.fuel().timeLeft / g.controller().StartTime;
    EXPECT_GT(left, 0.5f) << "a good flight leaves more than half the tank";
    EXPECT_EQ(g.controller().Ratingint, 3);

    // The wait for the panel is measured on the game clock, but the ad break below on unscaled
    // time, so the two stamps can't be swapped.
    double landed = g.clock().time;
    ASSERT_TRUE(g.runUntil([&] { return g.shown("/Canvas/Complete"); }, 5));
    EXPECT_NEAR(g.clock().time - landed, 2.0, 0.05) << "the panel 2 s of game time after the stop";
    EXPECT_TRUE(g.world.log.contains("Level Completeeee Panellllllllllll"));
    EXPECT_TRUE(g.shown("/Canvas/Complete/StarAnim"));
    EXPECT_TRUE(g.shown("/Canvas/AdLoading")) << "the ad break starts with the panel";
    EXPECT_FALSE(g.plane()->getComponent<EngineSound>()->enabled()) << "the flight's sounds end";
    EXPECT_EQ(horn.volume, 0.0f) << "every other sound of the scene is silenced";
    EXPECT_EQ(g.world.component<AudioSource>("/MainSound").volume, 0.5f) << "the music plays on";

    double opened = g.clock().unscaledTime;
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains(GetParam().shownLog); }, 5));
    EXPECT_NEAR(g.clock().unscaledTime - opened, 2.0, 0.05) << "2 s real time of overlay before the advert";
    // Still timed from the panel's opening: the overlay goes at 3 s, about one second after the
    // advert's log line at 2 s.
    ASSERT_TRUE(g.runUntil([&] { return !g.shown("/Canvas/AdLoading"); }, 5));
    EXPECT_NEAR(g.clock().unscaledTime - opened, 3.0, 0.05);
    g.world.runFor(3);  // the star strip fills on the next physics steps
    EXPECT_EQ(g.world.log.count(GetParam().shownLog), 1u) << "one ad break a flight";
    EXPECT_EQ(g.world.component<Image>("/Canvas/Complete/StarStrip/Stars").fillAmount, 1.0f);
}

// In the second case the interstitial doesn't fill, but GameplayOptions leaves the video network
// on, so the break still has an advert to show.
INSTANTIATE_TEST_SUITE_P(BothAdPaths, CompletedFlight,
                         ::testing::Values(AdPath{true, "Ad Showwwwwwwwwwwwwwwww Finishhhhhhhhhhhhhh"},
                                           AdPath{false, "Admob*****************"}),
                         [](const auto& info) { return info.param.interstitial ? "Interstitial" : "Video"; });

struct StopCase {
    double kmh;
    bool counts;
};

class StopInTheZone : public ::testing::TestWithParam<StopCase> {};

// Coasting switches off pilot, gravity and drag, so the speed given is the speed judged: 3.9 km/h
// is about 1.08 m/s.
TEST_P(StopInTheZone, CountsUnderFourKilometresAnHour) {
    GameplayWorld g;
    g.coastInZone(GetParam().kmh);
    g.world.runFor(0.5);
    EXPECT_EQ(g.controller().levelComplete, GetParam().counts) << GetParam().kmh << " km/h";
    EXPECT_EQ(g.prefs().getInt("SavedLevel1", 0), GetParam().counts ? 1 : 0);
}

// 3.9 and 4.0 bracket the limit, and 4.0 itself must not count, so the comparison has to stay
// strict.
INSTANTIATE_TEST_SUITE_P(Speeds, StopInTheZone,
                         ::testing::Values(StopCase{0, true}, StopCase{3.9, true}, StopCase{4.0, false},
                                           StopCase{40, false}));

TEST(GameplayLanding, AStopAfterACrashCountsNothing) {
    GameplayWorld g;
    // A landing sets this same flag, so having it set beforehand shuts the landing out.
    g.controller().LevelNotRepeat = true;  // as the crash handler leaves it
    g.coastInZone(0);
    g.world.runFor(1);
    EXPECT_FALSE(g.controller().levelComplete);
    EXPECT_EQ(g.prefs().getInt("SavedLevel1", 0), 0);
    // The default of -1 tells a key that was never written from a saved 0.
    EXPECT_EQ(g.prefs().getInt("MoneyPrize", -1), -1);
}

TEST(GameplayLanding, ASecondStopWritesNothingAgain) {
    GameplayWorld g;
    g.coastInZone(0);
    g.world.runFor(0.5);
    ASSERT_TRUE(g.controller().levelComplete);
    g.prefs().setInt("MoneyPrize", 42);
    // A landing saves 1 here, so a second save would replace the 7.
    g.prefs().setInt("SavedLevel1", 7);
    g.world.runFor(3);  // still in the zone, every step
    EXPECT_EQ(g.prefs().getInt("MoneyPrize", 0), 42);
    EXPECT_EQ(g.prefs().getInt("SavedLevel1", 0), 7);
    EXPECT_EQ(g.world.log.count("Planee Stoppppppppppppppppp"), 1u);
}

struct FuelCase {
    float fraction;  // fuel left, of the start amount
    int stars;
    float fill;      // the star strip afterwards
};

class StarsFromFuel : public ::testing::TestWithParam<FuelCase> {};

TEST_P(StarsFromFuel, RateTheLanding) {
    GameplayWorld g;
    TimerReduce& fuel = g.fuel();
    // With the timer running, the landing would rate slightly less than the row's fraction.
    fuel.setEnabled(false);  // no drain: the landing reads exactly this
    float tank = fuel.temp;
    ASSERT_GT(tank, 0.0f);
    ASSERT_EQ(g.controller().StartTime, tank) << "the landing rates against the level's tank";
    fuel.timeLeft = tank * GetParam().fraction;
    g.coastInZone(0);
    g.world.runFor(0.5);
    ASSERT_TRUE(g.controller().levelComplete);
    EXPECT_EQ(g.controller().Ratingint, GetParam().stars) << GetParam().fraction;
    // The panel opens only 2 s after the stop, so the strip must already be filled while it is
    // still hidden.
    EXPECT_EQ(g.world.component<Image>("/Canvas/Complete/StarStrip/Stars").fillAmount, GetParam().fill);
}

// The strip is filled from the left: 0.35 covers exactly the first star, 0.7 the first two.
TEST(StarStrip, EachFillCoversWholeStarsOnly) {
    GameplayWorld g;
    g.world.get("/Canvas/Complete").setActive(true);
    Vec2 screen = screenSize(g.engine());
    ScreenRect strip = *screenRect(g.world.get("/Canvas/Complete/StarStrip/Stars"), screen);
    // These are the fills StarsFromFuel expects for one, two and three stars, so both tables must
    // change together.
    for (auto [fill, stars] : {std::pair{0.35f, 1}, std::pair{0.7f, 2}, std::pair{1.0f, 3}}) {
        // For a strip starting at x = 100 and 200 wide, a fill of 0.35 puts the edge at 170: star
        // 1 must end by there, and stars 2 and 3 must not begin before it.
        float edge = strip.min.x + fill * strip.size().x;
        for (int i = 1; i <= 3; ++i) {
            ScreenRect star = *screenRect(g.world.get("/Canvas/Complete/StarStrip/Star" + std::to_string(i)), screen);
            EXPECT_GE(star.min.x, strip.min.x);
            if (i <= stars) EXPECT_LE(star.max.x, edge) << "star " << i << " wholly filled at " << fill;
            else EXPECT_GE(star.min.x, edge) << "star " << i << " untouched at " << fill;
        }
    }
}

// 0.15 already earns two stars and 0.5 three, while more than a full tank, 1.01, earns none and
// leaves the strip empty.
INSTANTIATE_TEST_SUITE_P(Table, StarsFromFuel,
                         ::testing::Values(FuelCase{0.0f, 1, 0.35f}, FuelCase{0.1f, 1, 0.35f}, FuelCase{0.15f, 2, 0.7f},
                                           FuelCase{0.3f, 2, 0.7f}, FuelCase{0.5f, 3, 1.0f}, FuelCase{1.0f, 3, 1.0f},
                                           FuelCase{1.01f, 0, 0.0f}));

}  // namespace
}  // namespace sky::test
