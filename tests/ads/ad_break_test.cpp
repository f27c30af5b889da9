/*
 * Plays overlayAdBreak in a simulated world and checks when the overlay rises, which advert
 * appears, when the log line is written and when the overlay goes. BreakScreen loads the scene,
 * sets how the ad network answers, requests an interstitial and runs the world until the video is
 * ready; only then does a test call start. From there the tests step the clock to just before and
 * just after each deadline and look at the state.
 */
#include <gtest/gtest.h>

#include "ads/ad_break.h"
#include "ads/register.h"
#include "platform/adnet/ad_network.h"
#include "platform/adnet/register.h"
#include "platform/adnet/video_network.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

// Empty on purpose: a sequence is started on a component, and the break needs nothing else from
// its owner.
class BreakOwner : public Component {};

// The state of the interstitial when the break starts: no fill, ready, or still on its way and
// ready before a two-second lead-in ends.
enum class Interstitial { None, Loaded, LoadsDuringLeadIn };

// A screen with both advert services, a hidden loading overlay and a component to own the break.
struct BreakScreen {
    explicit BreakScreen(Interstitial interstitial) {
        // Registers the advert types only when the registry lacks them, so that their names are
        // not added twice.
        if (!world.engine().registry().find("AdmobAds_Custom")) {
            registerAdnet(world.engine().registry());
            registerAds(world.engine().registry());
        }
        world.loadJson(R"({ "scene": "Breaks", "objects": [
            { "name": "Admob", "prefab": "ads/admob_ads.json" },
            { "name": "Video", "prefab": "ads/mopub_ad.json" },
            { "name": "Overlay", "active": false } ] })");
        world.engine().service<VideoNetwork>().initialize("1234567", false);
        AdNetwork& network = world.engine().service<AdNetwork>();
        // Fill and latency are set before the request below, which is the one they have to govern.
        network.settings.interstitial.fill = interstitial != Interstitial::None;
        // The break starts about 1.5 s after the request. A latency of 0.5 is over by then; 2.5
        // ends about one second into the two-second lead-in.
        network.settings.interstitial.latency = interstitial == Interstitial::LoadsDuringLeadIn ? 2.5 : 0.5;
        world.frame();  // the services start
        requestInterstitial(world.engine());
        world.runFor(1.5);  // the video gets ready, and so does an interstitial unless it is slower
        owner = &world.engine().createObject("Screen").addComponent<BreakOwner>();
        overlay = Ref<GameObject>(&world.get("/Overlay"));
        world.log.clear();
    }

    void start(WaitAwaiter leadIn, BreakAd ad) {
        owner->startSequence(overlayAdBreak(world.engine(), overlay, std::move(leadIn), ad, "Break line"));
    }
    bool interstitialShown() { return world.engine().service<AdNetwork>().showingInterstitial() != nullptr; }
    bool videoShown() { return world.engine().service<VideoNetwork>().showing(); }
    bool advertShown() { return interstitialShown() || videoShown(); }
    bool overlayShown() { return overlay && overlay->activeSelf(); }
    size_t lines() { return world.log.count("Break line"); }

    test::TestWorld world;
    BreakOwner* owner = nullptr;
    Ref<GameObject> overlay;
};

// The last case tells a choice made at the end of the lead-in from one made at the start: nothing
// is loaded when the break begins, yet the interstitial must be shown.
TEST(OverlayAdBreak, ShowsTheAdvertFixedAtTheStartOrPickedWhenTheLeadInEnds) {
    struct Case {
        const char* name;
        BreakAd ad;
        Interstitial interstitial;
        bool expectInterstitial;
    };
    for (const Case& c : {
             Case{"interstitial", BreakAd::Interstitial, Interstitial::Loaded, true},
             Case{"video, although an interstitial is loaded", BreakAd::Video, Interstitial::Loaded, false},
             Case{"the rule, interstitial loaded", BreakAd::LoadedElseVideo, Interstitial::Loaded, true},
             Case{"the rule, no interstitial", BreakAd::LoadedElseVideo, Interstitial::None, false},
             Case{"the rule, interstitial loaded behind the overlay", BreakAd::LoadedElseVideo,
                  Interstitial::LoadsDuringLeadIn, true},
         }) {
        SCOPED_TRACE(c.name);
        BreakScreen s(c.interstitial);
        // Confirms the set-up: were the slow interstitial already loaded here, the last case would
        // prove no more than the third.
        ASSERT_EQ(interstitialLoaded(s.world.engine()), c.interstitial == Interstitial::Loaded);

        s.start(waitRealtime(2), c.ad);
        EXPECT_TRUE(s.overlayShown()) << "the overlay goes up at once";
        // The steps add up to 1.9, 2.1, 2.9 and 3.1 s, a tenth either side of the lead-in's end at
        // 2 s and the overlay's end at 3 s. The margin absorbs the length of a frame.
        s.world.runFor(1.9);
        EXPECT_FALSE(s.advertShown()) << "no advert during the lead-in";
        EXPECT_EQ(s.lines(), 0u);
        s.world.runFor(0.2);
        EXPECT_EQ(s.interstitialShown(), c.expectInterstitial);
        // Together with the line above, this demands exactly one advert, so showing both or
        // neither fails.
        EXPECT_EQ(s.videoShown(), !c.expectInterstitial);
        EXPECT_EQ(s.lines(), 1u);
        s.world.runFor(0.8);
        EXPECT_TRUE(s.overlayShown()) << "held a second after the advert";
        s.world.runFor(0.2);
        EXPECT_FALSE(s.overlayShown());
        EXPECT_EQ(s.lines(), 1u);
    }
}

// The lead-in counts the clock the caller gives; the second after the advert is always real time.
TEST(OverlayAdBreak, LeadInKeepsItsClockAndTheOverlayGoesInRealTime) {
    {
        SCOPED_TRACE("game-time lead-in while game time stands still");
        BreakScreen s(Interstitial::None);
        // With timeScale at 0, runFor still passes real time but no game time, so five seconds
        // must not use up any of the two-second lead-in.
        s.world.clock().timeScale = 0;
        s.start(waitSeconds(2), BreakAd::LoadedElseVideo);
        s.world.runFor(5);
        EXPECT_TRUE(s.overlayShown());
        EXPECT_EQ(s.lines(), 0u) << "the lead-in waits for game time";
        s.world.clock().timeScale = 1;
        s.world.runFor(2.1);
        EXPECT_EQ(s.lines(), 1u);
        // Stopped again once the lead-in is over, so only a wait in real time can take the overlay
        // down.
        s.world.clock().timeScale = 0;
        s.world.runFor(1.1);
        EXPECT_FALSE(s.overlayShown()) << "the last second counts real time";
    }
    {
        SCOPED_TRACE("real-time lead-in while game time stands still");
        BreakScreen s(Interstitial::Loaded);
        s.world.clock().timeScale = 0;
        // The same standstill with the other clock: the lead-in ends at 2 s of real time, and the
        // overlay is gone by 3.1 s.
        s.start(waitRealtime(2), BreakAd::Interstitial);
        s.world.runFor(2.1);
        EXPECT_TRUE(s.interstitialShown());
        EXPECT_EQ(s.lines(), 1u);
        s.world.runFor(1.0);
        EXPECT_FALSE(s.overlayShown());
    }
}

}  // namespace
}  // namespace sky
