// The fuel timer of the live level: the drain and its bar, the run-out that stops the game with
// the refill offer and an ad break, the rewarded refill and the declined offer.
#include <gtest/gtest.h>

#include "flight/level_common.h"
#include "flight/refill_video_ad.h"
#include "tests/flight/gameplay_fixture.h"

namespace sky::test {
namespace {

// Each test gets a fresh GameplayWorld with the default options, so it starts on level 1 with both
// ad networks filling. Most scenarios go through runOut, which shortens the tank instead of flying
// it empty, and then read the clock, the menus and the log to see what the run-out did.
class Fuel : public ::testing::Test {
protected:
    Image& bar() { return g.world.component<Image>("/Canvas/HUD/Fuel/Bar"); }
    float volume() { return g.engine().service<Audio>().masterVolume; }
    // Leaves `seconds` in the tank and runs until it is out (once the interstitial has loaded).
    void runOut(float seconds = 0.1f) {
        // Half a second outlasts the 0.1 s latency GameplayWorld gives the interstitial, so the
        // run-out finds one loaded.
        g.world.runFor(0.5);
        ASSERT_TRUE(interstitialLoaded(g.engine()));
        // Only the seconds left change; temp keeps the full tank size, which the bar and a refill
        // go by.
        g.fuel().timeLeft = seconds;
        // A time scale of 0 is the sign of the run-out. runUntil measures its limit in unscaled
        // time, so it ends even when the game stands.
        ASSERT_TRUE(g.runUntil([&] { return g.clock().timeScale == 0; }, 5));
    }
    // Adds up both log lines, so a test can count breaks without caring which of the two was
    // written.
    size_t adBreaks() { return g.world.log.count("Admob*****************") + g.world.log.count("ZentaAddddddddddd*****************"); }

    GameplayWorld g;
};

// The drain is one unit a second of game time, so two seconds take 2 off the tank, with a little
// slack for where the steps fall.
TEST_F(Fuel, DrainsOnGameTimeAndShowsTheFractionLeft) {
    float tank = g.fuel().temp;
    ASSERT_GT(tank, 0.0f);
    ASSERT_EQ(g.fuel().timeLeft, tank) << "a level starts with a full tank";
    float before = g.fuel().timeLeft;
    g.world.runFor(2);
    EXPECT_NEAR(before - g.fuel().timeLeft, 2.0f, 0.03f);
    EXPECT_FLOAT_EQ(bar().fillAmount, g.fuel().timeLeft / tank);
    g.clock().timeScale = 0;
    float stopped = g.fuel().timeLeft;
    g.world.runFor(2);
    EXPECT_EQ(g.fuel().timeLeft, stopped) << "no physics steps, no drain";
}

TEST_F(Fuel, RunOutStopsTheGameAndOffersARefillWithOneAdBreak) {
    runOut();
    // The last step can carry the value past zero, so the check is not for exactly 0.
    EXPECT_LE(g.fuel().timeLeft, 0.0f);
    EXPECT_EQ(bar().fillAmount, 0.0f) << "an empty bar, never a negative one";
    EXPECT_TRUE(g.shown("/Canvas/FuelMenu"));
    EXPECT_TRUE(g.shown("/Canvas/Refill"));
    EXPECT_TRUE(g.shown("/Canvas/AdLoading"));
    EXPECT_EQ(volume(), 0.0f);
    // False means this tank's offer has been made; a finished refill sets it back to true.
    EXPECT_FALSE(g.fuel().firstTime);
    g.world.runFor(4);  // real-time waits go on while the game stands
    EXPECT_EQ(g.world.log.count("Admob*****************"), 1u) << "the interstitial had loaded";
    EXPECT_FALSE(g.shown("/Canvas/AdLoading"));
    EXPECT_TRUE(g.shown("/Canvas/Refill"));
}

TEST_F(Fuel, AFinishedRefillVideoFillsTheTankAndTheNextRunOutOffersAgain) {
    float tank = g.fuel().temp;
    ASSERT_GT(tank, 0.0f);
    runOut();
    g.world.runFor(4);
    g.world.press("/Canvas/Refill/Watch");
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Video completed - Offer a reward to the player"); }, 10));
    // An exact match holds because runUntil returns after the very frame that logs the reward;
    // further physics steps would drain some of the tank.
    EXPECT_EQ(g.fuel().timeLeft, tank);
    EXPECT_EQ(bar().fillAmount, 1.0f);
    EXPECT_FALSE(g.shown("/Canvas/Refill"));
    EXPECT_TRUE(g.shown("/Canvas/FuelMenu")) << "a refill does not close the menu";
    EXPECT_EQ(g.clock().timeScale, 1.0);
    EXPECT_EQ(volume(), 1.0f);
    EXPECT_TRUE(g.fuel().firstTime);
    // This line goes with an actual refill; the hidden-level test below takes its absence as proof
    // that nothing was filled.
    EXPECT_TRUE(g.world.log.contains("AdmobLoaddddddddddddddddddd*****************"));

    size_t breaks = adBreaks();
    runOut();
    EXPECT_TRUE(g.shown("/Canvas/Refill")) << "every tank brings the offer back";
    g.world.runFor(4);
    EXPECT_EQ(adBreaks(), breaks + 1);
}

TEST_F(Fuel, DecliningLeavesTheGameStoppedOnTheMenu) {
    runOut();
    g.world.runFor(4);
    g.world.press("/Canvas/Refill/Decline");
    EXPECT_FALSE(g.shown("/Canvas/Refill"));
    // The decline lets time run again, but the tank is still empty, so the next physics step stops
    // it. With firstTime still false, that stop brings neither an offer nor an ad break.
    EXPECT_EQ(g.clock().timeScale, 1.0);
    g.world.runFor(0.1);
    EXPECT_EQ(g.clock().timeScale, 0.0) << "stopped again at the first physics step";
    EXPECT_EQ(volume(), 0.0f);
    EXPECT_TRUE(g.shown("/Canvas/FuelMenu"));
    EXPECT_FALSE(g.shown("/Canvas/Refill")) << "no second offer for this tank";
    g.world.runFor(4);
    EXPECT_EQ(adBreaks(), 1u);
}

TEST_F(Fuel, AFailedOrSkippedRefillVideoGivesNoFuel) {
    VideoNetwork& video = g.engine().service<VideoNetwork>();
    runOut();
    g.world.runFor(4);
    video.settings.viewer = VideoViewer::Skip;
    // One second into a video that lasts 3, so it is cut off before its end.
    video.settings.skipAfter = 1;
    g.world.press("/Canvas/Refill/Watch");
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Video was skipped - Do NOT reward the player"); }, 10));
    EXPECT_LE(g.fuel().timeLeft, 0.0f);
    video.settings.viewer = VideoViewer::NetworkFails;
    g.world.press("/Canvas/Refill/Watch");
    ASSERT_TRUE(g.runUntil([&] { return g.world.log.contains("Video failed to show"); }, 2));
    EXPECT_TRUE(g.shown("/Canvas/NoVideo"));
    // Timed on the unscaled clock, since game time does not move after the run-out.
    double failed = g.clock().unscaledTime;
    ASSERT_TRUE(g.runUntil([&] { return !g.shown("/Canvas/NoVideo"); }, 3));
    EXPECT_NEAR(g.clock().unscaledTime - failed, 2.0, 0.05) << "2 s real time, with the game stopped";
    EXPECT_LE(g.fuel().timeLeft, 0.0f);
    EXPECT_TRUE(g.shown("/Canvas/Refill"));
}

TEST_F(Fuel, RefillAndResumeOnAHiddenLevelDoNothing) {
    TimerReduce& other = g.world.component<TimerReduce>("/Level2");
    // A value no refill would leave, so an unchanged -3 shows that both calls did nothing.
    other.timeLeft = -3;
    other.Refill();
    other.Resume();
    EXPECT_EQ(other.timeLeft, -3.0f);
    EXPECT_EQ(g.clock().timeScale, 1.0);
    // A finished video while the live level's object is hidden logs, but fills nothing.
    RefillVideoAd& refill = g.world.component<RefillVideoAd>("/GameSystems");
    g.level()->setActive(false);
    // Calls the result handler directly, so no video has to play.
    refill.HandleShowResult(ShowResult::Finished);
    EXPECT_TRUE(g.world.log.contains("Video completed - Offer a reward to the player"));
    EXPECT_FALSE(g.world.log.contains("AdmobLoaddddddddddddddddddd*****************"));
}

TEST_F(Fuel, ACompletedLevelKeepsItsFuelAndFreezesTheBar) {
    // Burns some fuel first, so the frozen bar is compared at less than full.
    g.world.runFor(1);
    g.coastInZone(0);
    ASSERT_TRUE(g.runUntil([&] { return g.controller().levelComplete; }, 1));
    float left = g.fuel().timeLeft, fill = bar().fillAmount;
    g.world.runFor(1);
    EXPECT_EQ(g.fuel().timeLeft, left);
    EXPECT_EQ(bar().fillAmount, fill);
}

// A tank of no size shows empty instead of dividing by zero.
TEST(FuelTank, ZeroOrNegativeSizeShowsAnEmptyBar) {
    for (float size : {0.0f, -5.0f}) {
        GameplayWorld g;
        // Only the size changes. The time left is still the positive start amount, so a plain
        // division would give infinity for 0 and a negative fill for -5.
        g.fuel().temp = size;
        g.world.runFor(0.1);
        EXPECT_EQ(g.world.component<Image>("/Canvas/HUD/Fuel/Bar").fillAmount, 0.0f) << size;
    }
}

}  // namespace
}  // namespace sky::test
