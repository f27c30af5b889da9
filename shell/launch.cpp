/*
 * Initialises the video network on awake and then, for a player whose age was saved, requests an
 * interstitial, gives it four seconds and loads the main menu. Without AgedSaved no sequence
 * starts here, and the age gate loads the menu itself. The loading bar runs by frame time alone
 * and does not decide when the scene changes.
 */
#include "shell/launch.h"

#include "ads/admob_ads.h"
#include "platform/adnet/video_network.h"
#include "platform/core/log.h"
#include "platform/storage/prefs.h"

namespace sky {

void NextLoad::awake() { engine().service<VideoNetwork>().initialize(videoGameId, false); }

void NextLoad::start() {
    if (engine().service<Prefs>().getInt("AgedSaved", 0) <= 0) return;  // the age gate takes over
    if (auto* ads = AdmobAds_Custom::instance(engine())) ads->RequestInterstitial(false);
    Log::info("First Scene Ad Loadddddddddddddddddddddd");
    startSequence(Wait());
}

Sequence NextLoad::Wait() {
    co_await waitSeconds(4);
    // Checked first because ShowInterstitial on one still loading would request another instead.
    if (auto* ads = AdmobAds_Custom::instance(engine()); ads && ads->IsInterstitialLoaded()) {
        ads->ShowInterstitial();
        Log::info("First Scene Ad Showwwwwwwwwwwwwwwww");
    }
    co_await waitSeconds(2);
    engine().loadScene("MainMenu");
}

void LoadingScript::start() {
    if (loadingBar) loadingBar->setFillAmount(0);
}

void LoadingScript::update() {
    if (!loadingBar || loadingBar->fillAmount > 1) return;
    // A time of zero or less (a scene slip) shows the bar full rather than a NaN fill.
    if (!(loadingTime > 0)) {
        loadingBar->setFillAmount(1);
        return;
    }
    // With loadingTime 4, a frame of 0.5 s adds 0.125.
    loadingBar->setFillAmount(loadingBar->fillAmount + (1 / loadingTime) * float(engine().clock().deltaTime));
}

void registerLaunch(Registry& registry) {
    registry.add<NextLoad>("NextLoad").field("videoGameId", &NextLoad::videoGameId);
    registry.add<LoadingScript>("LoadingScript")
        .field("loadingTime", &LoadingScript::loadingTime)
        .field("loadingBar", &LoadingScript::loadingBar);
}

}  // namespace sky
