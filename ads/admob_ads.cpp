/*
 * Holds one banner and one interstitial at a time, each rebuilt on request: the old one is
 * destroyed, a new one is created from the configured fields, its events are hooked up and its
 * load is started. Before that, awake claims the engine's single slot for the service and start
 * initializes the ad network. The event handlers write to the log and change no state. The button
 * wrapper finds the service anew in each call, so the buttons of a later scene reach the object
 * that was kept from an earlier one.
 */
#include "ads/admob_ads.h"

#include <cmath>
#include <limits>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/storage/prefs.h"

namespace sky {
namespace {

// Truncation toward zero that stays defined for any float a scene file can hold.
int truncateToInt(float value) {
    // NaN compares false with both bounds below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    // The largest int has no exact float: it rounds up to 2147483648, one past the range. The test
    // is therefore >=, so that this value is clamped and not cast.
    if (value >= float(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= float(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    // Drops the fraction: 320.9 gives 320 and -1.5 gives -1.
    return int(value);
}

}  // namespace

AdmobAds_Custom* AdmobAds_Custom::instance(Engine& engine) { return engine.singleton<AdmobAds_Custom>().get(); }

void AdmobAds_Custom::awake() {
    // Read before the claim, since afterwards the slot could no longer show whether it had been
    // empty.
    bool first = !engine().singleton<AdmobAds_Custom>();
    if (!engine().claimSingleton(*this)) {
        // A surplus copy takes its whole game object with it, not just this component.
        engine().destroy(gameObject());
    } else if (first) {
        engine().keepAcrossLoads(gameObject());
        gameObject().setName("Admob Instance");
    }
}

void AdmobAds_Custom::start() {
    // The testAds flag also picks the test units in both request methods, so the app id and the
    // unit ids switch together.
    network().initialize(testAds ? std::string(kAdNetworkTestAppId) : appId_Android);
    // "AgedSaved" gates this first banner, while the age itself is read from the separate key
    // "SavedAge". With the key missing, the default 0 holds the banner back until something else
    // requests it.
    if (engine().service<Prefs>().getInt("AgedSaved", 0) >= 1) {
        RequestBanner();
        Log::info("Banner Request Sentttttttttttttt");
    }
}

// A missing age reads as 0 and so counts as a child. 12 gives true, 13 gives false.
bool AdmobAds_Custom::CheckAgeTargetChildren() { return engine().service<Prefs>().getInt("SavedAge", 0) < 13; }

void AdmobAds_Custom::RequestBanner() {
    std::string adUnitId = testAds ? std::string(kAdNetworkTestBannerUnit) : banner_AndroidId;
    // Destroyed before the pointer is overwritten below, because afterwards the service holds no
    // handle to the old view.
    if (bannerView) bannerView->destroy();

    AdSize size;
    switch (bannerAdSize) {
        case Banner_AdSizes::Banner_320x50: size = kAdSizeBanner; break;
        case Banner_AdSizes::MediumRectangle_300x250: size = kAdSizeMediumRectangle; break;
        case Banner_AdSizes::IABBanner_468x60: size = kAdSizeIABBanner; break;
        case Banner_AdSizes::Leaderboard_728x90: size = kAdSizeLeaderboard; break;
        case Banner_AdSizes::SmartBanner: size = kAdSizeSmartBanner; break;
        case Banner_AdSizes::Custom:
            // The size fields are floats, the ad size takes whole units: 320.7 by 50.2 becomes 320
            // by 50.
            size = AdSize::custom(truncateToInt(customBannerSize.x), truncateToInt(customBannerSize.y));
            break;
        case Banner_AdSizes::Adaptive: {
            Device& device = engine().service<Device>();
            float width = device.safeArea().width;
            // Written as a negation so that a NaN width falls back to the screen width too, as
            // zero and negative ones do.
            if (!(width > 0)) width = float(device.screenWidth());
            // Converts screen pixels to the network's scaled units: 1080 pixels at a scale of 3
            // ask for a width of 360.
            int adWidth = truncateToInt(width / network().displayScale());
            Log::info("requesting width: " + std::to_string(adWidth));
            size = network().anchoredAdaptiveBannerSizeForCurrentOrientation(adWidth);
            break;
        }
        default: size = kAdSizeBanner; break;  // no scene uses another value
    }

    bannerView = network().createBanner(adUnitId, size, adPosition);
    // The view can outlive this component, so the callbacks hold a Ref and test it before they
    // call a handler.
    Ref<AdmobAds_Custom> self(this);
    // The handlers are added before loadAd, so an event raised during the load already finds them.
    bannerView->onAdLoaded.add([self] { if (self) self->HandleAdLoaded(); });
    bannerView->onAdFailedToLoad.add([self](const std::string& m) { if (self) self->HandleAdFailedToLoad(m); });
    bannerView->onAdOpening.add([self] { if (self) self->HandleAdOpened(); });
    bannerView->onAdClosed.add([self] { if (self) self->HandleAdClosed(); });
    bannerView->onAdLeavingApplication.add([self] { if (self) self->HandleAdLeftApplication(); });

    // The child tag is worked out at each request, so a changed age takes effect with the next
    // one.
    bannerView->loadAd(AdRequestBuilder().tagForChildDirectedTreatment(CheckAgeTargetChildren()).build());
}

void AdmobAds_Custom::RequestBannerWithCustomSetting(Banner_AdSizes bannersize, AdPosition adpos) {
    // The arguments overwrite the configured fields, so later plain RequestBanner calls keep this
    // size and position.
    bannerAdSize = bannersize;
    adPosition = adpos;
    RequestBanner();
}

void AdmobAds_Custom::ShowBannerAd() {
    if (bannerView) bannerView->show();
}

void AdmobAds_Custom::HideBanner() {
    if (bannerView) bannerView->hide();
}

void AdmobAds_Custom::DestroyBanner() {
    // The pointer stays set, so a non-null bannerView means that a banner was requested at some
    // time, not that one is still on screen.
    if (bannerView) bannerView->destroy();
}

void AdmobAds_Custom::RequestInterstitial(bool showInstantly) {
    std::string adUnitId = testAds ? std::string(kAdNetworkTestInterstitialUnit) : interstitial_AndroidId;
    if (interstitial) interstitial->destroy();
    interstitial = network().createInterstitial(adUnitId);

    Ref<AdmobAds_Custom> self(this);
    interstitial->onAdLoaded.add([self] { if (self) self->HandleInterstitialLoaded(); });
    interstitial->onAdFailedToLoad.add([self](const std::string& m) { if (self) self->HandleInterstitialFailedToLoad(m); });
    interstitial->onAdOpening.add([self] { if (self) self->HandleInterstitialOpened(); });
    interstitial->onAdClosed.add([self] { if (self) self->HandleInterstitialClosed(); });
    interstitial->onAdLeavingApplication.add([self] { if (self) self->HandleInterstitialLeftApplication(); });

    request = AdRequestBuilder().tagForChildDirectedTreatment(CheckAgeTargetChildren()).build();
    interstitial->loadAd(request);
    if (showInstantly) interstitial->show();
}

// With nothing loaded this call shows no ad; it starts a request that a later call can use. That
// request also replaces one still under way, since RequestInterstitial destroys the object it
// holds.
void AdmobAds_Custom::ShowInterstitial() {
    if (interstitial && interstitial->isLoaded())
        interstitial->show();
    else
        RequestInterstitial(false);
}

bool AdmobAds_Custom::IsInterstitialLoaded() { return interstitial && interstitial->isLoaded(); }

void AdmobAds_Custom::HandleInterstitialLoaded() { Log::info("HandleInterstitialLoaded event received"); }
// A failed load is not retried here; the next try comes with the next RequestInterstitial or
// ShowInterstitial.
void AdmobAds_Custom::HandleInterstitialFailedToLoad(const std::string& message) {
    Log::info("HandleInterstitialFailedToLoad event received with message: " + message);
}
void AdmobAds_Custom::HandleInterstitialOpened() { Log::info("HandleInterstitialOpened event received"); }
void AdmobAds_Custom::HandleInterstitialClosed() { Log::info("HandleInterstitialClosed event received"); }
void AdmobAds_Custom::HandleInterstitialLeftApplication() { Log::info("HandleInterstitialLeftApplication event received"); }
void AdmobAds_Custom::HandleAdLoaded() { Log::info("HandleAdLoaded event received"); }
void AdmobAds_Custom::HandleAdFailedToLoad(const std::string& message) {
    // The logged name differs from the method's, which matters when searching a log.
    Log::info("HandleFailedToReceiveAd event received with message: " + message);
}
void AdmobAds_Custom::HandleAdOpened() { Log::info("HandleAdOpened event received"); }
void AdmobAds_Custom::HandleAdClosed() { Log::info("HandleAdClosed event received"); }
void AdmobAds_Custom::HandleAdLeftApplication() { Log::info("HandleAdLeftApplication event received"); }

// ---- AdmobAdCall

// A scene without the service has nothing to forward to; its buttons then do nothing.

void AdmobAdCall::start() {
    // Requested as the scene starts, so that the first click has a chance to find a loaded ad.
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->RequestInterstitial(false);
}

void AdmobAdCall::Btn_Clk() {
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->ShowInterstitial();
    // Runs whether or not an ad was shown, and each click starts its own wait: two clicks lead to
    // two requests.
    startSequence(WaitAndLoadAd());
}

Sequence AdmobAdCall::WaitAndLoadAd() {
    co_await waitSeconds(5);
    // The service is looked up after the wait and not carried across it, as it may have changed
    // meanwhile.
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->RequestInterstitial(false);
}

void AdmobAdCall::LoadBanner() {
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->RequestBanner();
}

void AdmobAdCall::ShowBannerAd() {
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->ShowBannerAd();
}

void AdmobAdCall::HideBannerAd() {
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->HideBanner();
}

void AdmobAdCall::DestroyBannerAd() {
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->DestroyBanner();
}

void AdmobAdCall::GoBack() { engine().loadScene(loadingSceneName); }

}  // namespace sky
