/*
 * Runs the advert service and its button wrapper in simulated worlds and checks what reaches the
 * network and the log. A test loads a scene from JSON, runs a frame or some seconds so that start
 * and the load events happen, and then compares results. AdRequestLog tells what was asked for,
 * while AdNetwork holds the banners and interstitials and what became of them. Prefs, requests and
 * the service instance belong to an engine, so cases that need different settings build a
 * TestWorld of their own.
 */
#include <gtest/gtest.h>

#include "ads/admob_ads.h"
#include "ads/register.h"
#include "platform/adnet/register.h"
#include "platform/adnet/requests.h"
#include "platform/device/device.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky {
namespace {

void registerAdsTypes(Registry& registry) {
    // AdmobAds_Custom stands for the whole set: once it is found, neither registration runs again
    // on this registry.
    if (registry.find("AdmobAds_Custom")) return;
    registerAdnet(registry);
    registerAds(registry);
}

// fields is raw JSON placed behind the identifiers, for example "testAds": true. The comma is
// added only when there is something to follow it, since a trailing comma is not valid JSON.
std::string serviceScene(const std::string& fields, const std::string& objectName = "Ads") {
    return R"({ "scene": "AdsTest", "objects": [ { "name": ")" + objectName +
           R"(", "components": [ { "type": "AdmobAds_Custom",
             "appId_Android": "app-a", "banner_AndroidId": "banner-a", "interstitial_AndroidId": "inter-a")" +
           (fields.empty() ? "" : ", " + fields) + " } ] } ] }";
}

class AdmobAdsTest : public ::testing::Test {
protected:
    // The types have to be known before a scene is loaded, because scenes name them as text. world
    // is already built here, as members are constructed before the body runs.
    AdmobAdsTest() { registerAdsTypes(world.engine().registry()); }

    Prefs& prefs() { return world.engine().service<Prefs>(); }
    AdNetwork& network() { return world.engine().service<AdNetwork>(); }
    std::vector<AdRequestRecord> requests(AdRequestKind kind) {
        return world.engine().service<AdRequestLog>().records(kind);
    }
    // Loads a scene holding the service and runs its start.
    AdmobAds_Custom& startService(const std::string& fields = "") {
        world.loadJson(serviceScene(fields));
        // With AgedSaved absent, start requests no banner, so tests that set no prefs begin with
        // an empty request log and can count their own requests from zero.
        world.frame();
        AdmobAds_Custom* ads = AdmobAds_Custom::instance(world.engine());
        // An ASSERT cannot be used in a function that returns a reference; the exception makes the
        // test fail instead of letting it go on with a null pointer.
        if (!ads) throw std::runtime_error("no service");
        return *ads;
    }

    test::TestWorld world;
};

TEST_F(AdmobAdsTest, ChildDirectedTagFollowsSavedAge) {
    struct Case {
        std::optional<int> savedAge;
        bool childDirected;
    };
    // The limit lies between 12 and 13. An absent age and a negative one, which ageOn gives for a
    // birth date in the future, both count as a child.
    for (Case c : {Case{std::nullopt, true}, Case{12, true}, Case{13, false}, Case{-2, true}}) {
        SCOPED_TRACE(c.savedAge ? std::to_string(*c.savedAge) : "absent");
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        // Lets start request its banner, so that the mark is checked on both kinds of request.
        w.engine().service<Prefs>().setInt("AgedSaved", 1);
        if (c.savedAge) w.engine().service<Prefs>().setInt("SavedAge", *c.savedAge);
        w.loadJson(serviceScene(""));
        w.frame();
        AdmobAds_Custom::instance(w.engine())->RequestInterstitial(false);
        auto records = w.engine().service<AdRequestLog>().records();
        // The banner comes from start and the interstitial from the call above, in that order.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].kind, AdRequestKind::Banner);
        EXPECT_EQ(records[1].kind, AdRequestKind::Interstitial);
        for (const auto& r : records) EXPECT_EQ(r.childDirected, c.childDirected) << r.line();
    }
}

TEST_F(AdmobAdsTest, BannerAtStartOnlyOnceTheAgeGateWasAnswered) {
    // The value 2 shows that the service tests for a threshold, not for exactly 1.
    for (int agedSaved : {0, 1, 2}) {
        SCOPED_TRACE(agedSaved);
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        w.engine().service<Prefs>().setInt("AgedSaved", agedSaved);
        w.loadJson(serviceScene(""));
        // Two seconds leave time for the load event as well as the request, so the counts below
        // cover both, and a second request would show up too.
        w.runFor(2);
        size_t expected = agedSaved >= 1 ? 1 : 0;
        EXPECT_EQ(w.engine().service<AdRequestLog>().records(AdRequestKind::Banner).size(), expected);
        EXPECT_EQ(w.log.count("Banner Request Sentttttttttttttt"), expected);
        EXPECT_EQ(w.log.count("HandleAdLoaded event received"), expected);
        // Interstitials are left to callers: start does not ask for one, whatever AgedSaved holds.
        EXPECT_TRUE(w.engine().service<AdRequestLog>().records(AdRequestKind::Interstitial).empty());
    }
}

TEST_F(AdmobAdsTest, IdentifiersComeFromFieldsOrTheNetworksTestValues) {
    for (bool testAds : {false, true}) {
        SCOPED_TRACE(testAds);
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        w.engine().service<Prefs>().setInt("AgedSaved", 1);
        // The scene's own identifiers stay filled in when testAds is true, so this also shows that
        // the network's test values win over them.
        w.loadJson(serviceScene(testAds ? R"("testAds": true)" : ""));
        w.frame();
        AdmobAds_Custom::instance(w.engine())->RequestInterstitial(false);
        auto& network = w.engine().service<AdNetwork>();
        auto records = w.engine().service<AdRequestLog>().records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(network.appId(), testAds ? std::string(kAdNetworkTestAppId) : "app-a");
        EXPECT_EQ(records[0].unit, testAds ? std::string(kAdNetworkTestBannerUnit) : "banner-a");
        EXPECT_EQ(records[1].unit, testAds ? std::string(kAdNetworkTestInterstitialUnit) : "inter-a");
    }
}

TEST_F(AdmobAdsTest, BannerSizeChoice) {
    struct Case {
        std::string fields;
        std::string size;
    };
    // Numbers and names both select a size: 1 is 300x250 and 5 is Custom. Custom sizes are cut
    // toward zero, so 320.9 by 50.7 gives 320x50, where rounding would give 321x51, and -0.5 gives
    // 0.
    for (const Case& c : {Case{R"("bannerAdSize": "Banner_320x50")", "320x50"},
                          Case{R"("bannerAdSize": 1)", "300x250"},
                          Case{R"("bannerAdSize": "IABBanner_468x60")", "468x60"},
                          Case{R"("bannerAdSize": "Leaderboard_728x90")", "728x90"},
                          Case{R"("bannerAdSize": "SmartBanner")", "smart"},
                          Case{R"("bannerAdSize": "Custom", "customBannerSize": [320.9, 50.7])", "320x50"},
                          Case{R"("bannerAdSize": 5, "customBannerSize": [-0.5, 90.99])", "0x90"}}) {
        SCOPED_TRACE(c.fields);
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        w.loadJson(serviceScene(c.fields));
        w.frame();
        // AgedSaved is not set in this world, so this is the only banner in the log.
        AdmobAds_Custom::instance(w.engine())->RequestBanner();
        auto banners = w.engine().service<AdRequestLog>().records(AdRequestKind::Banner);
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_EQ(banners[0].size.text(), c.size);
    }
}

TEST_F(AdmobAdsTest, EnumFieldsTakeNamesOrNumbers) {
    for (std::string fields : {R"("bannerAdSize": "Custom", "adPosition": "BottomRight")",
                               R"("bannerAdSize": 5, "adPosition": 5)"}) {
        SCOPED_TRACE(fields);
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        w.loadJson(serviceScene(fields));
        // No frame has run yet: loading alone fills in the fields and makes the instance
        // available.
        AdmobAds_Custom* ads = AdmobAds_Custom::instance(w.engine());
        ASSERT_NE(ads, nullptr);
        EXPECT_EQ(ads->bannerAdSize, Banner_AdSizes::Custom);
        EXPECT_EQ(ads->adPosition, AdPosition::BottomRight);
    }
    // An unknown name and the number 7 make the load throw, and no half-built service stays behind
    // as the instance. The fixture's world is used for the three attempts, so a leftover from one
    // would show in the next.
    for (std::string fields : {R"("bannerAdSize": "Huge")", R"("bannerAdSize": 7)", R"("adPosition": "Left")"}) {
        SCOPED_TRACE(fields);
        EXPECT_THROW(world.loadJson(serviceScene(fields)), SceneError);
        EXPECT_EQ(AdmobAds_Custom::instance(world.engine()), nullptr);
    }
}

TEST_F(AdmobAdsTest, AdaptiveWidthFromSafeAreaAndDisplayScale) {
    struct Case {
        float safeWidth;
        int screenWidth;
        std::string log;
        int width;
    };
    // The width is the safe area's divided by the display scale and cut to a whole number: 1080 /
    // 2.75 = 392.7, so 392, where the screen's 1280 would give 465. A safe width of 0 falls back
    // to the screen: 1100 / 2.75 = 400.
    for (Case c : {Case{1080, 1280, "requesting width: 392", 392}, Case{0, 1100, "requesting width: 400", 400}}) {
        SCOPED_TRACE(c.log);
        test::TestWorld w;
        registerAdsTypes(w.engine().registry());
        Device& device = w.engine().service<Device>();
        device.setScreenSize(c.screenWidth, 2400);
        device.setSafeArea({0, 0, c.safeWidth, 2300});
        w.engine().service<AdNetwork>().settings.displayScale = 2.75f;
        w.loadJson(serviceScene(R"("bannerAdSize": "Adaptive", "adPosition": "Top")"));
        w.frame();
        AdmobAds_Custom::instance(w.engine())->RequestBanner();
        EXPECT_TRUE(w.log.contains(c.log));
        auto& view = *AdmobAds_Custom::instance(w.engine())->currentBannerView();
        EXPECT_EQ(view.size().width, c.width);
        EXPECT_EQ(view.size().name, "adaptive");
        EXPECT_EQ(view.position(), AdPosition::Top);
    }
}

TEST_F(AdmobAdsTest, RequestBannerReplacesTheView) {
    AdmobAds_Custom& ads = startService();
    ads.RequestBanner();
    ads.RequestBannerWithCustomSetting(Banner_AdSizes::Leaderboard_728x90, AdPosition::Center);
    const auto& banners = network().banners();
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_TRUE(banners[0]->destroyed());
    // The serials give the order of events: the old view is destroyed before the new one is
    // created, so two banners do not exist side by side.
    EXPECT_LT(banners[0]->destroyedSerial(), banners[1]->createdSerial());
    EXPECT_FALSE(banners[1]->destroyed());
    EXPECT_EQ(ads.currentBannerView(), banners[1]);
    EXPECT_EQ(banners[1]->size(), kAdSizeLeaderboard);
    // The position passed in is kept in the service's field, not just used for this one request.
    EXPECT_EQ(ads.adPosition, AdPosition::Center);
    // Long enough for both banners to have loaded, had the first not been destroyed.
    world.runFor(1.5);
    EXPECT_EQ(world.log.count("HandleAdLoaded event received"), 1u);  // the destroyed one is silent
}

TEST_F(AdmobAdsTest, BannerShowHideDestroy) {
    AdmobAds_Custom& ads = startService();
    ads.ShowBannerAd();  // nothing requested yet: no effect
    ads.HideBanner();
    ads.DestroyBanner();
    EXPECT_FALSE(ads.currentBannerView());
    ads.RequestBanner();
    // The banner becomes visible once it has loaded, without a call to ShowBannerAd.
    world.runFor(1);
    auto view = ads.currentBannerView();
    EXPECT_TRUE(view->visible());
    ads.HideBanner();
    EXPECT_FALSE(view->visible());
    ads.ShowBannerAd();
    EXPECT_TRUE(view->visible());
    ads.DestroyBanner();
    EXPECT_TRUE(view->destroyed());
    EXPECT_EQ(ads.currentBannerView(), view);  // kept until the next request
    // The view is still held but destroyed, so showing it has no effect.
    ads.ShowBannerAd();
    EXPECT_FALSE(view->visible());
}

TEST_F(AdmobAdsTest, ShowInterstitialWhileLoadingRequestsAgain) {
    AdmobAds_Custom& ads = startService();
    EXPECT_FALSE(ads.IsInterstitialLoaded());  // nothing requested yet
    ads.RequestInterstitial(false);
    // Half a second is too short for a load. Each show therefore drops the pending interstitial
    // and requests a new one, which starts loading from the beginning: requests at 0, 0.5 and 1.0
    // seconds make three.
    world.runFor(0.5);
    ads.ShowInterstitial();
    world.runFor(0.5);
    ads.ShowInterstitial();
    const auto& interstitials = network().interstitials();
    ASSERT_EQ(interstitials.size(), 3u);
    EXPECT_TRUE(interstitials[0]->destroyed());
    EXPECT_TRUE(interstitials[1]->destroyed());
    EXPECT_FALSE(interstitials[2]->destroyed());
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 3u);
    EXPECT_FALSE(ads.IsInterstitialLoaded());
    world.runFor(1);
    // Only the third finishes loading; the two that were destroyed report nothing.
    EXPECT_EQ(world.log.count("HandleInterstitialLoaded event received"), 1u);
    EXPECT_TRUE(ads.IsInterstitialLoaded());

    ads.ShowInterstitial();  // loaded: shown, not replaced
    EXPECT_EQ(network().interstitials().size(), 3u);
    EXPECT_TRUE(interstitials[2]->showing());
    // An interstitial being shown no longer counts as loaded, so callers that test first do not
    // show it twice.
    EXPECT_FALSE(ads.IsInterstitialLoaded());
}

TEST_F(AdmobAdsTest, FailedInterstitialIsReplacedOnTheNextShow) {
    // Set before the request, so that the load ends in failure.
    network().settings.interstitial.fill = false;
    AdmobAds_Custom& ads = startService();
    ads.RequestInterstitial(false);
    world.runFor(1.5);
    EXPECT_TRUE(world.log.contains("HandleInterstitialFailedToLoad event received with message: No fill"));
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);  // no retry
    // A failed interstitial is treated like one still loading: show requests a fresh one, which
    // brings the count to 2.
    ads.ShowInterstitial();
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 2u);
}

TEST_F(AdmobAdsTest, ShowInstantlyShowsOnlyOnceLoaded) {
    AdmobAds_Custom& ads = startService();
    ads.RequestInterstitial(true);  // the network refuses to show what has not loaded
    // Six seconds are ample for the load, so an interstitial that was only waiting to be shown on
    // arrival would have opened by then.
    world.runFor(6);
    EXPECT_TRUE(world.log.contains("HandleInterstitialLoaded event received"));
    EXPECT_FALSE(world.log.contains("HandleInterstitialOpened event received"));
}

TEST_F(AdmobAdsTest, EveryHandlerLogsItsText) {
    // Short enough for the interstitial to close by itself within the three-second run below,
    // which produces the closed event.
    network().settings.interstitialDuration = 2;
    AdmobAds_Custom& ads = startService();
    ads.RequestBanner();
    ads.RequestInterstitial(false);
    world.runFor(1);
    // One click on the banner yields three events: opened, left application and closed.
    ads.currentBannerView()->click();
    ads.ShowInterstitial();
    world.frame();
    ads.currentInterstitial()->click();
    world.runFor(3);
    // The new settings apply to requests made from here on. Both of these fail within the next
    // second, which brings out the two failure handlers with their messages.
    network().settings.banner = {false, 0.2, "Request Error: No ad to show."};
    network().settings.interstitial = {false, 0.2, "Timeout"};
    ads.RequestBanner();
    ads.RequestInterstitial(false);
    world.runFor(1);

    // The order matters as well as the texts: loads first, then the banner's click, the
    // interstitial from opening to closing, and the failures last.
    const std::vector<std::string> expected = {
        "HandleAdLoaded event received",
        "HandleInterstitialLoaded event received",
        "HandleAdOpened event received",
        "HandleAdLeftApplication event received",
        "HandleAdClosed event received",
        "HandleInterstitialOpened event received",
        "HandleInterstitialLeftApplication event received",
        "HandleInterstitialClosed event received",
        "HandleFailedToReceiveAd event received with message: Request Error: No ad to show.",
        "HandleInterstitialFailedToLoad event received with message: Timeout",
    };
    std::vector<std::string> handlerLines;
    for (const auto& line : world.log.lines())
        if (line.text.starts_with("Handle")) {
            EXPECT_EQ(line.level, LogLevel::Info) << line.text;
            handlerLines.push_back(line.text);
        }
    EXPECT_EQ(handlerLines, expected);
}

TEST_F(AdmobAdsTest, FirstInstanceSurvivesLaterScenes) {
    // Makes start request a banner, so that a second service which was wrongly kept would raise
    // the count to 2.
    prefs().setInt("AgedSaved", 1);
    AdmobAds_Custom& first = startService();
    // The scene called the object "Ads"; the service gives it the new name itself.
    EXPECT_EQ(first.gameObject().name(), "Admob Instance");
    // testAds makes the copy recognisable: had it initialised the network, the app identifier
    // would no longer be app-a.
    world.loadJson(serviceScene(R"("testAds": true)", "Ads"), "second.json");
    world.runFor(1);
    EXPECT_EQ(AdmobAds_Custom::instance(world.engine()), &first);
    EXPECT_EQ(world.engine().findAll<AdmobAds_Custom>(true).size(), 1u);
    int named = 0;
    for (GameObject* o : world.engine().allObjects())
        if (o->name() == "Admob Instance") ++named;
    EXPECT_EQ(named, 1);
    // The copy neither initialised the network nor requested a banner.
    EXPECT_EQ(network().appId(), "app-a");
    EXPECT_EQ(requests(AdRequestKind::Banner).size(), 1u);

    // Once the instance is gone, the next copy takes its place.
    world.engine().destroy(first.gameObject());
    world.frame();
    EXPECT_EQ(AdmobAds_Custom::instance(world.engine()), nullptr);
    world.loadJson(serviceScene(R"("testAds": true)", "Ads"), "third.json");
    world.frame();
    ASSERT_NE(AdmobAds_Custom::instance(world.engine()), nullptr);
    EXPECT_EQ(AdmobAds_Custom::instance(world.engine())->gameObject().name(), "Admob Instance");
    // The test identifier proves that the third scene's service really initialised the network and
    // did not merely become the instance.
    EXPECT_EQ(network().appId(), std::string(kAdNetworkTestAppId));
}

// The service leaves the scene's list of objects while the scene is being woken; the object
// after it must still wake and start.
TEST_F(AdmobAdsTest, ObjectAfterTheServiceStillWakes) {
    world.loadJson(R"({ "scene": "C", "objects": [
        { "name": "Ads", "prefab": "ads/admob_ads.json" },
        { "name": "Call", "components": [ { "type": "AdmobAdCall" } ] } ] })");
    world.frame();
    // The one request comes from the start of AdmobAdCall, so it shows that the second object
    // woke, started and found the service.
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);
}

TEST_F(AdmobAdsTest, InstancesDoNotCrossEngines) {
    startService();
    test::TestWorld other;
    // The lookup goes by engine: a service running in one world is not seen from another.
    EXPECT_EQ(AdmobAds_Custom::instance(other.engine()), nullptr);
}

TEST_F(AdmobAdsTest, ServicePrefabLoads) {
    world.loadJson(R"({ "scene": "P", "objects": [ { "name": "X", "prefab": "ads/admob_ads.json" } ] })");
    world.frame();
    ASSERT_NE(AdmobAds_Custom::instance(world.engine()), nullptr);
    // Found under the name the service gives itself, although the scene called the object "X".
    EXPECT_NE(world.find("Admob Instance"), nullptr);
}

// ---- the button wrapper

class AdmobAdCallTest : public AdmobAdsTest {
protected:
    // Call is listed before the service on purpose. Its start still finds the instance, because
    // the scene's objects wake during loading and start only when the frame runs.
    AdmobAdCall& startWithCall(const std::string& callFields = "") {
        world.loadJson(R"({ "scene": "C", "objects": [
            { "name": "Call", "components": [ { "type": "AdmobAdCall")" +
                       (callFields.empty() ? "" : ", " + callFields) + R"( } ] },
            { "name": "Ads", "components": [ { "type": "AdmobAds_Custom", "interstitial_AndroidId": "inter-a" } ] } ] })");
        world.frame();
        return world.component<AdmobAdCall>("/Call");
    }
};

TEST_F(AdmobAdCallTest, StartRequestsAnInterstitial) {
    startWithCall();
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);
}

TEST_F(AdmobAdCallTest, ButtonShowsThenRequestsAfterFiveSecondsOfGameTime) {
    AdmobAdCall& call = startWithCall();
    // Time for the interstitial requested at start to load; otherwise the button would request
    // another instead of showing this one.
    world.runFor(1.5);
    call.Btn_Clk();
    ASSERT_EQ(network().interstitials().size(), 1u);
    EXPECT_TRUE(network().interstitials()[0]->showing());
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);
    // Stopping the clock for six seconds shows that the five-second delay counts game time, not
    // real time.
    world.clock().timeScale = 0;
    world.runFor(6);
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);  // game time stood still
    world.clock().timeScale = 1;
    // The delay has used up 4.9 of its 5 seconds here; the 0.2 that follow take it to 5.1 and
    // release the second request.
    world.runFor(4.9);
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 1u);
    world.runFor(0.2);
    EXPECT_EQ(requests(AdRequestKind::Interstitial).size(), 2u);
}

TEST_F(AdmobAdCallTest, BannerButtonsForward) {
    AdmobAdCall& call = startWithCall();
    call.LoadBanner();
    world.runFor(1);
    // The view is fetched once, since hiding, showing and destroying act on this same banner and
    // do not replace it.
    auto view = AdmobAds_Custom::instance(world.engine())->currentBannerView();
    ASSERT_TRUE(view);
    call.HideBannerAd();
    EXPECT_TRUE(view->hidden());
    call.ShowBannerAd();
    EXPECT_TRUE(view->visible());
    call.DestroyBannerAd();
    EXPECT_TRUE(view->destroyed());
}

TEST_F(AdmobAdCallTest, WithoutTheServiceButtonsDoNothing) {
    world.loadJson(R"({ "scene": "C", "objects": [ { "name": "Call", "components": [ { "type": "AdmobAdCall" } ] } ] })");
    world.frame();
    AdmobAdCall& call = world.component<AdmobAdCall>("/Call");
    call.Btn_Clk();
    call.LoadBanner();
    call.ShowBannerAd();
    call.HideBannerAd();
    call.DestroyBannerAd();
    // Longer than the five seconds after which Btn_Clk requests again, so a delayed request would
    // be caught too.
    world.runFor(6);
    EXPECT_TRUE(world.engine().service<AdRequestLog>().records().empty());
}

TEST_F(AdmobAdCallTest, GoBackLoadsTheNamedScene) {
    test::TempDir dir;
    // The marker object exists in this scene alone, so finding it proves that the load took place.
    test::writeFile(dir.path() / "Back.json", R"({ "scene": "Back", "objects": [ { "name": "Marker" } ] })");
    // The scene is given as a path to its file here, not as a bare name.
    startWithCall(R"("loadingSceneName": ")" + (dir.path() / "Back.json").string() + "\"");
    world.component<AdmobAdCall>("/Call").GoBack();
    world.frame();
    EXPECT_NE(world.find("Marker"), nullptr);
    // The service outlives the scene it came from, so GoBack does not lose it.
    EXPECT_NE(world.find("Admob Instance"), nullptr);
}

}  // namespace
}  // namespace sky
