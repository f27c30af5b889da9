/*
 * Drives the banner, interstitial and video services of a simulated engine and checks which
 * callbacks come back, in what order, how often and after how much time. A typical test changes
 * the settings, creates an advert, attaches a trace, starts a load and then steps the world with
 * runFor or frame, because answers are delivered as the world runs. What the viewer sees is read
 * through the overlay functions, which also play the viewer's clicks, closes and skips. Settings
 * belong to the services, so a test that loops over cases on one world carries state from one case
 * into the next.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/adnet/ad_network.h"
#include "platform/adnet/overlay.h"
#include "platform/adnet/presets.h"
#include "platform/adnet/requests.h"
#include "platform/adnet/video_network.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Every event an advert raises, as text, in order.
struct EventTrace {
    std::vector<std::string> events;
    // The handlers capture this trace by address, so it must stay in place for as long as the
    // advert can still raise events. Failures keep their message in the text, which lets one
    // string comparison check both the kind and the reason.
    void attach(AdObject& ad) {
        ad.onAdLoaded.add([this] { events.push_back("loaded"); });
        ad.onAdFailedToLoad.add([this](const std::string& m) { events.push_back("failed: " + m); });
        ad.onAdOpening.add([this] { events.push_back("opening"); });
        ad.onAdClosed.add([this] { events.push_back("closed"); });
        ad.onAdLeavingApplication.add([this] { events.push_back("left"); });
    }
};

// GoogleTest builds a new fixture for each test, so settings, request history and trace start
// afresh every time.
class AdNetworkTest : public ::testing::Test {
protected:
    // Must stay the first member: the two references below are initialised from it, and members
    // are initialised in declaration order.
    test::TestWorld world;
    AdNetwork& network = world.engine().service<AdNetwork>();
    VideoNetwork& video = world.engine().service<VideoNetwork>();
    EventTrace trace;

    // Prints the request log into a string and splits it at newlines, so a test can compare the
    // whole history, order included, with one list.
    std::vector<std::string> requestLines() {
        std::ostringstream out;
        printAdRequests(world.engine(), out);
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(AdNetworkTest, LoadAnswersAfterItsLatencyOnUnscaledTime) {
    struct Case {
        bool fill;
        double latency;
        std::string message;
        std::string expected;
    };
    for (const Case& c : {Case{true, 1.0, "", "loaded"}, Case{false, 0.5, "Network error", "failed: Network error"},
                          Case{true, 2.0, "", "loaded"}}) {
        SCOPED_TRACE(c.expected);
        network.settings.banner = {c.fill, c.latency, c.message};
        world.clock().timeScale = 0;  // a stopped game must not stall a load
        // One trace per case keeps the count at the end of the loop at one. Being declared before
        // the banner, it is also destroyed after it.
        EventTrace events;
        auto banner = network.createBanner("unit", kAdSizeBanner, AdPosition::Bottom);
        events.attach(*banner);
        banner->loadAd({});
        EXPECT_EQ(banner->loadState(), AdLoadState::Loading);
        // Stops just short of the answer and then steps over it. With a latency of 1.0, nothing
        // may arrive by 0.95 s and the event must be there at 1.0 s.
        world.runFor(c.latency - 0.05);
        EXPECT_TRUE(events.events.empty());
        world.runFor(0.05);
        EXPECT_EQ(events.events, std::vector<std::string>{c.expected});
        EXPECT_EQ(banner->loadState(), c.fill ? AdLoadState::Loaded : AdLoadState::Failed);
        // No show() was called: a filled banner appears by itself once loaded, and a failed one
        // stays invisible.
        EXPECT_EQ(banner->visible(), c.fill);
        world.runFor(2);
        EXPECT_EQ(events.events.size(), 1u);
    }
}

TEST_F(AdNetworkTest, DestroyedAdvertRaisesNothing) {
    auto ad = network.createInterstitial("unit");
    trace.attach(*ad);
    ad->loadAd({});
    world.runFor(0.5);
    // Destroyed halfway, with the load still pending. The 2 s that follow give a late answer ample
    // time to turn up if the destroy had not cancelled it.
    ad->destroy();
    world.runFor(2);
    EXPECT_TRUE(trace.events.empty());
    EXPECT_FALSE(ad->isLoaded());
    EXPECT_TRUE(ad->destroyed());
}

TEST_F(AdNetworkTest, InterstitialShowsOnceThenTheViewerClosesIt) {
    network.settings.interstitialDuration = 3;
    auto ad = network.createInterstitial("unit");
    trace.attach(*ad);
    ad->show();  // not loaded yet: ignored
    ad->loadAd({});
    world.runFor(1);
    ASSERT_TRUE(ad->isLoaded());
    ad->show();
    EXPECT_FALSE(ad->isLoaded());  // one show per load
    // show() changes the state at once, but the opening event needs a frame to go out.
    world.frame();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"loaded", "opening"}));

    AdOverlay overlay = currentAdOverlay(world.engine());
    EXPECT_EQ(overlay.kind, AdOverlayKind::Interstitial);
    EXPECT_EQ(overlay.unit, "unit");
    // The single frame since show() has already used 1/60 s of the 3 s, leaving about 2.983.
    EXPECT_NEAR(overlay.timeLeft, 3 - 1.0 / 60, 1e-6);
    EXPECT_TRUE(overlay.closeAvailable);

    clickAdOverlay(world.engine());
    world.frame();
    // The viewer's time runs on unscaled time too, so the advert must still close while the game
    // is stopped.
    world.clock().timeScale = 0;
    world.runFor(3);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"loaded", "opening", "left", "closed"}));
    EXPECT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::None);
    ad->show();  // already shown
    world.runFor(1);
    EXPECT_EQ(trace.events.size(), 4u);
}

// Destroying an interstitial while the viewer has it (a scene asking for a fresh one) does not
// take it off the screen: it stays for its time or until closed, then reports closed, once.
TEST_F(AdNetworkTest, DestroyedInterstitialOnScreenStaysUntilClosed) {
    struct Case {
        const char* name;
        bool viewerCloses;  // after its duration; else the close button
    };
    for (Case c : {Case{"the viewer waits", true}, Case{"the close button", false}}) {
        SCOPED_TRACE(c.name);
        network.settings.viewerClosesInterstitial = c.viewerCloses;
        network.settings.interstitialDuration = 3;
        EventTrace events;
        auto ad = network.createInterstitial("unit");
        events.attach(*ad);
        ad->loadAd({});
        world.runFor(1);
        ad->show();
        world.frame();
        ad->destroy();
        auto next = network.createInterstitial("unit");  // the fresh one that replaced it
        next->loadAd({});
        world.frame();
        EXPECT_TRUE(ad->destroyed());
        EXPECT_FALSE(ad->isLoaded());
        // The network keeps reporting the destroyed advert as the one showing, so a fresh one for
        // the same unit cannot take its place.
        EXPECT_EQ(network.showingInterstitial(), ad.get());
        EXPECT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::Interstitial);
        // About 1.53 s into a 3 s show: too early for the waiting viewer to close it, yet long
        // enough for the replacement to finish loading.
        world.runFor(1.5);
        EXPECT_EQ(network.showingInterstitial(), ad.get()) << "still on screen";
        next->show();  // loaded by now, but one advert is on screen at a time
        EXPECT_FALSE(next->showing());
        // With the close button the 3 s duration must not count: after more than 6 s the advert is
        // still up, until the close call.
        if (!c.viewerCloses) {
            world.runFor(5);
            EXPECT_EQ(network.showingInterstitial(), ad.get()) << "only the viewer closes it";
            closeAdOverlay(world.engine());
        }
        world.runFor(2);
        EXPECT_EQ(currentAdOverlay(world.engine()).kind, AdOverlayKind::None);
        EXPECT_EQ(events.events, (std::vector<std::string>{"loaded", "opening", "closed"}));
        world.runFor(5);
        EXPECT_EQ(events.events.size(), 3u) << "nothing after closed";
        // Works without another loadAd, so the show refused earlier did not use up the load.
        next->show();
        EXPECT_TRUE(next->showing());
        // Clears the screen for the next case, since a leftover advert would block its show.
        // Destroying is not enough, so the 6 s outlast the duration when the viewer waits, and the
        // close call ends it otherwise.
        next->destroy();
        world.runFor(6);
        closeAdOverlay(world.engine());
        world.frame();
    }
}

// Closed by its viewer and destroyed before the closed event went out: that event still comes.
TEST_F(AdNetworkTest, InterstitialDestroyedRightAfterClosingStillReportsClosed) {
    network.settings.viewerClosesInterstitial = false;
    network.settings.interstitialCloseDelay = 0;
    auto ad = network.createInterstitial("unit");
    trace.attach(*ad);
    ad->loadAd({});
    world.runFor(1);
    ad->show();
    world.runFor(0.5);
    // No frame runs between the close and the destroy, so the closed event is still waiting when
    // the advert is destroyed.
    closeAdOverlay(world.engine());
    ad->destroy();
    world.frame();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"loaded", "opening", "closed"}));
    world.runFor(1);
    EXPECT_EQ(trace.events.size(), 3u);
}

TEST_F(AdNetworkTest, CloseButtonWaitsForItsDelay) {
    network.settings.viewerClosesInterstitial = false;
    network.settings.interstitialCloseDelay = 2;
    auto ad = network.createInterstitial("unit");
    trace.attach(*ad);
    ad->loadAd({});
    world.runFor(1);
    ad->show();
    world.runFor(1);
    closeAdOverlay(world.engine());  // not offered yet
    // The press at 1 s came before the 2 s delay was over and is dropped, not remembered: 10 s
    // later the advert is still up and needs a second press.
    world.runFor(10);
    EXPECT_TRUE(ad->showing());
    EXPECT_TRUE(currentAdOverlay(world.engine()).closeAvailable);
    closeAdOverlay(world.engine());
    world.frame();
    EXPECT_FALSE(ad->showing());
    EXPECT_EQ(trace.events.back(), "closed");
}

TEST_F(AdNetworkTest, BannerShowHideAndClick) {
    auto banner = network.createBanner("unit", kAdSizeLeaderboard, AdPosition::TopLeft);
    trace.attach(*banner);
    banner->loadAd({});
    world.runFor(1);
    // An assertion rather than an expectation, because the next line indexes the first element.
    ASSERT_EQ(visibleBanners(world.engine()).size(), 1u);
    EXPECT_EQ(visibleBanners(world.engine())[0].position, AdPosition::TopLeft);
    banner->hide();
    banner->click();  // a hidden banner cannot be tapped
    EXPECT_TRUE(visibleBanners(world.engine()).empty());
    banner->show();
    banner->click();
    world.frame();
    // One set of opening, left and closed for two clicks shows that the click on the hidden banner
    // raised nothing.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"loaded", "opening", "left", "closed"}));
    banner->destroy();
    EXPECT_TRUE(visibleBanners(world.engine()).empty());
}

TEST_F(AdNetworkTest, InvalidSizeFailsTheLoad) {
    // A width of zero makes the size invalid. The error arrives through the ordinary failure
    // event, not from createBanner.
    auto banner = network.createBanner("unit", AdSize::custom(0, 50), AdPosition::Top);
    trace.attach(*banner);
    banner->loadAd({});
    world.runFor(1);
    EXPECT_EQ(trace.events, std::vector<std::string>{"failed: Invalid ad size"});
}

TEST_F(AdNetworkTest, AdaptiveHeightStaysWithinBannerHeights) {
    struct Case {
        int width;
        int height;
    };
    for (Case c : {Case{320, 50}, Case{392, 58}, Case{728, 90}}) {
        AdSize size = network.anchoredAdaptiveBannerSizeForCurrentOrientation(c.width);
        // Comparing the text checks width and height together. 320 and 728 give 50 and 90, and 392
        // lands between them at 58.
        EXPECT_EQ(size.text(), std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

TEST_F(AdNetworkTest, RequestsPrintInOrder) {
    video.initialize("game", false);
    // The returned adverts are not kept and no frame runs before printing, so the log must record
    // a request when it is made, independent of its answer or the advert's lifetime.
    network.createBanner("b1", kAdSizeBanner, AdPosition::Bottom)->loadAd(AdRequestBuilder().tagForChildDirectedTreatment(true).build());
    network.createBanner("b2", kAdSizeSmartBanner, AdPosition::Top)->loadAd({});
    network.createInterstitial("i1")->loadAd(AdRequestBuilder().tagForChildDirectedTreatment(true).build());
    network.createBanner("b3", AdSize::custom(320, 50), AdPosition::Top)->loadAd({});
    video.show("", [](ShowResult) {});
    video.show("rewardedVideo", [](ShowResult) {});
    // The custom 320x50 size prints just like the banner constant, the smart size prints as a
    // word, and an empty placement prints as default.
    EXPECT_EQ(requestLines(), (std::vector<std::string>{
                                  "banner b1 320x50 child-directed=true",
                                  "banner b2 smart child-directed=false",
                                  "interstitial i1 child-directed=true",
                                  "banner b3 320x50 child-directed=false",
                                  "video default",
                                  "video rewardedVideo",
                              }));
}

TEST_F(AdNetworkTest, PresetsSetFillAndLatency) {
    struct Case {
        std::string preset;
        bool fill;
        double latency;
    };
    for (const Case& c : {Case{"nofill", false, 1}, Case{"slow", true, 10}, Case{"fill", true, 1}}) {
        SCOPED_TRACE(c.preset);
        ASSERT_TRUE(applyAdsPreset(world.engine(), c.preset));
        for (const AdFillSettings& s : {network.settings.banner, network.settings.interstitial}) {
            EXPECT_EQ(s.fill, c.fill);
            EXPECT_EQ(s.latency, c.latency);
        }
        EXPECT_EQ(video.settings.fill, c.fill);
        EXPECT_EQ(video.settings.latency, c.latency);
    }
    // 3 is the latency of none of the presets above, so an unknown name that still changed the
    // settings would show up here.
    network.settings.banner.latency = 3;
    EXPECT_FALSE(applyAdsPreset(world.engine(), "always"));
    EXPECT_EQ(network.settings.banner.latency, 3);
}

// ---- video

TEST_F(AdNetworkTest, VideoIsReadyAfterInitialisationAndLatency) {
    video.settings.latency = 2;
    EXPECT_FALSE(video.isReady());
    world.runFor(5);
    EXPECT_FALSE(video.isReady());  // latency counts from initialisation
    video.initialize("1234567", false);
    world.runFor(1);
    EXPECT_FALSE(video.isReady());
    world.runFor(1);
    EXPECT_TRUE(video.isReady());
    EXPECT_TRUE(video.isReady("rewardedVideo"));
    // Fill is looked up per placement at the time of asking: turning it off makes this placement
    // unready at once and leaves the default one ready.
    video.placements["rewardedVideo"].fill = false;
    EXPECT_FALSE(video.isReady("rewardedVideo"));
    EXPECT_TRUE(video.isReady());
}

TEST_F(AdNetworkTest, VideoResultFollowsTheViewer) {
    struct Case {
        std::string name;
        VideoViewer viewer;
        bool fill;
        double resultAfter;  // seconds from the show
        ShowResult expected;
    };
    for (const Case& c : {Case{"watched", VideoViewer::WatchToEnd, true, 15, ShowResult::Finished},
                          Case{"skipped", VideoViewer::Skip, true, 5, ShowResult::Skipped},
                          Case{"network fails", VideoViewer::NetworkFails, true, 0, ShowResult::Failed},
                          Case{"no fill", VideoViewer::WatchToEnd, false, 0, ShowResult::Failed}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own world, so initialisation and any video still playing cannot leak
        // into the next.
        test::TestWorld w;
        VideoNetwork& v = w.engine().service<VideoNetwork>();
        v.settings.viewer = c.viewer;
        v.settings.fill = c.fill;
        v.initialize("game", true);
        w.runFor(1);
        w.clock().timeScale = 0;  // an ad break stops the game; the video still plays
        std::vector<ShowResult> results;
        v.show("", [&](ShowResult r) { results.push_back(r); });
        // Immediate failures have no playing phase to look at. The others are checked on both
        // sides of the result: a skip due at 5 s is absent at 4.9 s and present by 5.1 s.
        if (c.resultAfter > 0) {
            w.runFor(c.resultAfter - 0.1);
            EXPECT_TRUE(results.empty());
            EXPECT_EQ(currentAdOverlay(w.engine()).kind, AdOverlayKind::Video);
        }
        w.runFor(0.2);
        EXPECT_EQ(results, std::vector<ShowResult>{c.expected});
        EXPECT_EQ(currentAdOverlay(w.engine()).kind, AdOverlayKind::None);
        w.runFor(20);
        EXPECT_EQ(results.size(), 1u);
    }
}

TEST_F(AdNetworkTest, SkipButtonOnlyOnceOffered) {
    video.initialize("game", false);
    world.runFor(1);
    std::vector<ShowResult> results;
    video.show("", [&](ShowResult r) { results.push_back(r); });
    EXPECT_FALSE(video.isReady());  // busy while playing
    std::vector<ShowResult> second;
    // A show during playback is answered with Failed through its own callback and leaves the
    // running video alone.
    video.show("", [&](ShowResult r) { second.push_back(r); });
    world.runFor(4);
    EXPECT_EQ(second, std::vector<ShowResult>{ShowResult::Failed});
    AdOverlay overlay = currentAdOverlay(world.engine());
    EXPECT_FALSE(overlay.skipAvailable);
    // 4 s of a 15 s video have played.
    EXPECT_NEAR(overlay.timeLeft, 11, 1e-6);
    // Too early, so it is ignored. The next second brings playback just past 5 s, where the skip
    // is offered and the same call ends the video.
    skipAdOverlay(world.engine());
    world.frame();
    EXPECT_TRUE(results.empty());
    world.runFor(1);
    EXPECT_TRUE(currentAdOverlay(world.engine()).skipAvailable);
    skipAdOverlay(world.engine());
    world.frame();
    EXPECT_EQ(results, std::vector<ShowResult>{ShowResult::Skipped});
}

}  // namespace
}  // namespace sky
