/*
 * Drives the selection menu's rewarded video through a simulated network and checks what the
 * player sees, what is saved and what is logged. Each test goes through open(), which stores 1200
 * as the money and configures the network before the scene loads. The tests then press the scene's
 * button or hand a result straight to HandleShowResult, and step time with runFor so that the
 * video, the message and the payout have room to finish.
 */
#include "ads/money_video_ad.h"

#include "platform/ui/ui.h"
#include "tests/shell/fixture.h"

namespace sky {
namespace {

class MoneyVideoAdTest : public test::ShellTest {
protected:
    // The log is cleared last, so a test can count lines knowing that they come from its own
    // actions and not from loading.
    MoneyVideoAd& open(VideoViewer viewer) {
        prefs().setInt("MoneyPrize", 1200);
        video().settings.viewer = viewer;
        video().settings.duration = 3;
        video().initialize("1", false);
        world.load("SelectionMenu");
        world.runFor(1.5);  // the placement is ready
        world.log.clear();
        return world.component<MoneyVideoAd>("/MoneyVideo");
    }
    std::string money() { return world.component<Text>("/Canvas/Hangar/Money/Amount").text; }
};

TEST_F(MoneyVideoAdTest, FindsTheHangarAndHidesItsPanelsAtStart) {
    MoneyVideoAd& ad = open(VideoViewer::WatchToEnd);
    EXPECT_EQ(ad.Moneyaddd.get(), &world.component<CarSelection>("/Hangar"));
    EXPECT_FALSE(shown("/Canvas/Hangar/NoVideo"));
    EXPECT_FALSE(shown("/Canvas/Hangar/VideoHint"));
}

TEST_F(MoneyVideoAdTest, AFinishedVideoPaysAThousandOncePerVideo) {
    open(VideoViewer::WatchToEnd);
    // The hint starts hidden, so it is switched on here; otherwise the later check would pass
    // without the finished video hiding anything.
    world.get("/Canvas/Hangar/VideoHint").setActive(true);
    world.press("/Canvas/Hangar/MoneyVideoButton");
    EXPECT_EQ(requests(AdRequestKind::Video).back().unit, "rewardedVideo");
    world.runFor(3.1);  // the video ends
    EXPECT_TRUE(world.log.contains("Video completed - Offer a reward to the player"));
    EXPECT_FALSE(shown("/Canvas/Hangar/VideoHint"));
    EXPECT_TRUE(shown("/Canvas/Hangar/MoneyReward"));
    // The amount still reads 1200 when the reward panel appears; the 1000 is added within the next
    // two seconds.
    EXPECT_EQ(money(), " $1200");
    world.runFor(2.0);
    EXPECT_EQ(money(), " $2200");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 2200);

    world.press("/Canvas/Hangar/MoneyVideoButton");
    world.runFor(6);
    EXPECT_EQ(money(), " $3200");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 3200);
    EXPECT_EQ(world.log.count("Video completed - Offer a reward to the player"), 2u);
}

TEST_F(MoneyVideoAdTest, ASkippedVideoPaysNothingAndShowsNothing) {
    open(VideoViewer::Skip);
    video().settings.skipAfter = 1;
    world.press("/Canvas/Hangar/MoneyVideoButton");
    world.runFor(10);
    ASSERT_EQ(world.log.lines().size(), 1u);
    EXPECT_EQ(world.log.lines()[0].level, LogLevel::Warning);
    EXPECT_EQ(world.log.lines()[0].text, "Video was skipped - Do NOT reward the player");
    EXPECT_FALSE(shown("/Canvas/Hangar/NoVideo"));
    EXPECT_EQ(money(), " $1200");
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 1200);
}

TEST_F(MoneyVideoAdTest, FailuresShowTheMessageForTwoSecondsOfRealTime) {
    MoneyVideoAd& ad = open(VideoViewer::NetworkFails);
    world.clock().timeScale = 0;  // real time runs on while the game stands still
    ad.HandleShowResult(ShowResult::Failed);
    EXPECT_TRUE(shown("/Canvas/Hangar/NoVideo"));
    ASSERT_EQ(world.log.lines().size(), 1u);
    EXPECT_EQ(world.log.lines()[0].level, LogLevel::Error);
    EXPECT_EQ(world.log.lines()[0].text, "Video failed to show");
    world.runFor(1.0);
    ad.HandleShowResult(ShowResult::Failed);
    // The failures come at 0 s and 1 s and each hides the message two seconds later. This step
    // reaches 2.05 s, past the first end, and the next reaches 3.05 s, past the second.
    world.runFor(1.05);
    EXPECT_FALSE(shown("/Canvas/Hangar/NoVideo")) << "hidden by the first failure's end";
    world.get("/Canvas/Hangar/NoVideo").setActive(true);
    world.runFor(1.0);
    EXPECT_FALSE(shown("/Canvas/Hangar/NoVideo")) << "and again by the second's";
    EXPECT_EQ(prefs().getInt("MoneyPrize", 0), 1200);
}

TEST_F(MoneyVideoAdTest, NoVideoReadyComesBackAsAFailure) {
    // Set before open(), because the network is initialised and the placement wait runs inside it.
    video().settings.fill = false;
    open(VideoViewer::WatchToEnd);
    world.press("/Canvas/Hangar/MoneyVideoButton");
    world.runFor(0.1);
    EXPECT_TRUE(shown("/Canvas/Hangar/NoVideo"));
    EXPECT_TRUE(world.log.contains("Video failed to show"));
}

}  // namespace
}  // namespace sky
