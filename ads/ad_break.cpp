/*
 * Routes advert requests to the interstitial and video services, looking each one up afresh on
 * every call, so no service pointer is held across a wait.
 */
#include "ads/ad_break.h"

#include "ads/admob_ads.h"
#include "ads/mopub_ad.h"
#include "platform/core/log.h"

namespace sky {

bool interstitialLoaded(Engine& engine) {
    AdmobAds_Custom* ads = AdmobAds_Custom::instance(engine);
    // With no service this is false, so showAdBreak falls through to the video.
    return ads && ads->IsInterstitialLoaded();
}

void showInterstitial(Engine& engine) {
    if (AdmobAds_Custom* ads = AdmobAds_Custom::instance(engine)) ads->ShowInterstitial();
}

void showStandardVideo(Engine& engine) {
    if (MoPubAd* video = MoPubAd::instance(engine)) video->ShowStandardVideoAd();
}

void requestInterstitial(Engine& engine) {
    if (AdmobAds_Custom* ads = AdmobAds_Custom::instance(engine)) ads->RequestInterstitial(false);
}

void showAdBreak(Engine& engine) {
    if (interstitialLoaded(engine))
        showInterstitial(engine);
    else
        showStandardVideo(engine);
}

// The overlay and log line are taken by value, so they live on in the coroutine across its waits;
// the engine is only referenced and must outlast it.
Sequence overlayAdBreak(Engine& engine, Ref<GameObject> overlay, WaitAwaiter leadIn, BreakAd ad,
                        std::string logLine) {
    setShown(overlay, true);
    co_await leadIn;
    switch (ad) {
        case BreakAd::Interstitial: showInterstitial(engine); break;
        case BreakAd::Video: showStandardVideo(engine); break;
        case BreakAd::LoadedElseVideo: showAdBreak(engine); break;
    }
    // Logged even when no advert could be shown.
    Log::info(logLine);
    co_await waitRealtime(1);
    setShown(overlay, false);
}

}  // namespace sky
