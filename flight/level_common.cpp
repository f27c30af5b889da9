#include "flight/level_common.h"

#include "ads/admob_ads.h"
#include "ads/mopub_ad.h"
#include "platform/audio/audio.h"

namespace sky::levelplay {

Ref<GameObject> childOfTagged(Engine& engine, std::string_view tag, size_t index) {
    GameObject* object = engine.findWithTag(tag);
    return Ref<GameObject>(object ? object->child(index) : nullptr);
}

void setTimeScale(Engine& engine, double scale) { engine.clock().timeScale = scale; }

void reloadCurrentScene(Engine& engine) { engine.loadScene(engine.sceneBuildIndex()); }

void setMasterVolume(Engine& engine, float volume) { engine.service<Audio>().masterVolume = volume; }

bool interstitialLoaded(Engine& engine) {
    AdmobAds_Custom* ads = AdmobAds_Custom::instance(engine);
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

}  // namespace sky::levelplay
