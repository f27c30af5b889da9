/*
 * Checks a video ad component that exists once per engine: a second one removes itself, a request
 * without a ready placement only warns, and a result goes to the caller's callback or to a default
 * handler that sets game time running again. start() loads the prefab, initialises the simulated
 * network if asked, and steps 1.5 seconds before handing back the instance. Outcomes are read from
 * the clock, the log and the ad request log.
 */
#include <gtest/gtest.h>

#include "ads/mopub_ad.h"
#include "ads/register.h"
#include "platform/adnet/register.h"
#include "platform/adnet/requests.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

class MoPubAdTest : public ::testing::Test {
protected:
    MoPubAdTest() {
        // The types are registered only when the registry lacks MoPubAd, so an engine that already
        // knows them does not get them twice.
        if (!world.engine().registry().find("MoPubAd")) {
            registerAdnet(world.engine().registry());
            registerAds(world.engine().registry());
        }
    }

    MoPubAd& start(bool initialiseNetwork = true) {
        world.loadJson(R"({ "scene": "V", "objects": [ { "name": "Video", "prefab": "ads/mopub_ad.json" } ] })");
        if (initialiseNetwork) video().initialize("1234567", false);
        world.runFor(1.5);
        return *MoPubAd::instance(world.engine());
    }
    VideoNetwork& video() { return world.engine().service<VideoNetwork>(); }
    std::vector<AdRequestRecord> videoRequests() {
        return world.engine().service<AdRequestLog>().records(AdRequestKind::Video);
    }

    test::TestWorld world;
};

TEST_F(MoPubAdTest, SecondInstanceDestroysItself) {
    MoPubAd& first = start();
    GameObject& firstObject = first.gameObject();
    // After one frame the whole Other object is gone, not just its component, while the first
    // object is still found at its old address.
    world.loadJson(R"({ "scene": "W", "objects": [ { "name": "Other", "components": [ { "type": "MoPubAd" } ] } ] })",
                   "second.json");
    world.frame();
    EXPECT_EQ(MoPubAd::instance(world.engine()), &first);
    EXPECT_EQ(world.engine().findAll<MoPubAd>(true).size(), 1u);
    EXPECT_EQ(world.find("Other"), nullptr);
    EXPECT_EQ(world.find("Video"), &firstObject);
}

TEST_F(MoPubAdTest, NotReadyWarnsAndRunsNoHandler) {
    MoPubAd& ads = start(false);
    // A stopped clock serves as a marker: the default handler would set the scale to 1, so a scale
    // still at 0 shows that it did not run.
    world.clock().timeScale = 0;
    ads.ShowStandardVideoAd();
    bool called = false;
    ads.ShowVideoAd([&](ShowResult) { called = true; }, "rewardedVideo");
    world.runFor(20);
    EXPECT_FALSE(called);
    EXPECT_EQ(world.clock().timeScale, 0);
    EXPECT_TRUE(videoRequests().empty());
    ASSERT_EQ(world.log.lines().size(), 2u);
    EXPECT_EQ(world.log.lines()[0].level, LogLevel::Warning);
    EXPECT_EQ(world.log.lines()[0].text, "Ad was not ready. Zone: ");
    EXPECT_EQ(world.log.lines()[1].text, "Ad was not ready. Zone: rewardedVideo");
}

TEST_F(MoPubAdTest, DefaultHandlerRestartsGameTimeWhateverTheResult) {
    struct Case {
        std::string name;
        VideoViewer viewer;
    };
    for (const Case& c : {Case{"finished", VideoViewer::WatchToEnd}, Case{"skipped", VideoViewer::Skip},
                          Case{"failed", VideoViewer::NetworkFails}}) {
        SCOPED_TRACE(c.name);
        MoPubAd& ads = start();
        video().settings.viewer = c.viewer;
        world.clock().timeScale = 0;
        world.log.clear();
        ads.ShowStandardVideoAd();
        EXPECT_EQ(world.log.texts(), std::vector<std::string>{"Showing ad for zone: "});
        // Showing the ad leaves the clock alone; the scale changes only once the result has come
        // in.
        EXPECT_EQ(world.clock().timeScale, 0);
        world.runFor(16);
        EXPECT_EQ(world.clock().timeScale, 1);
        ASSERT_EQ(videoRequests().size(), 1u);
        EXPECT_EQ(videoRequests()[0].line(), "video default");
        // The passes share one world, so without this clearing the second pass would find two
        // requests where it expects one.
        world.engine().service<AdRequestLog>().clear();
    }
}

TEST_F(MoPubAdTest, OwnCallbackGetsTheResultOfItsZone) {
    MoPubAd& ads = start();
    std::vector<ShowResult> results;
    world.clock().timeScale = 0;
    ads.ShowVideoAd([&](ShowResult r) { results.push_back(r); }, "rewardedVideo");
    EXPECT_TRUE(world.log.contains("Showing ad for zone: rewardedVideo"));
    world.runFor(16);
    // Comparing the whole vector also proves that the callback ran exactly once.
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Finished});
    EXPECT_EQ(world.clock().timeScale, 0);  // only the default handler restarts the game
    EXPECT_EQ(videoRequests()[0].line(), "video rewardedVideo");
}

}  // namespace
}  // namespace sky
