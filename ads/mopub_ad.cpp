/*
 * Plays a video on a given zone from one instance per engine, and hands the result to the caller's
 * action or, without one, to a default that sets the game clock running at normal speed.
 */
#include "ads/mopub_ad.h"

#include "platform/core/log.h"

namespace sky {
MoPubAd* MoPubAd::instance(Engine& engine) { return engine.singleton<MoPubAd>().get(); }

void MoPubAd::Instance() {
    // Read before the claim, which may fill the slot.
    bool first = !engine().singleton<MoPubAd>();
    if (!engine().claimSingleton(*this)) engine().destroy(gameObject());
    else if (first) engine().keepAcrossLoads(gameObject());
}

void MoPubAd::ShowStandardVideoAd() { ShowVideoAd({}, ""); }

void MoPubAd::ShowVideoAd(std::function<void(ShowResult)> adCallBackAction, const std::string& zone) {
    if (!adCallBackAction) {
        Ref<MoPubAd> self(this);
        adCallBackAction = [self](ShowResult result) {
            if (self) self->DefaultAdCallBackHandler(result);
        };
    }
    VideoNetwork& network = engine().service<VideoNetwork>();
    if (!network.isReady(zone)) {
        Log::warning("Ad was not ready. Zone: " + zone);
        // The action is not called on this path, so a caller gets no result.
        return;
    }
    Log::info("Showing ad for zone: " + zone);
    network.show(zone, std::move(adCallBackAction));
}

void MoPubAd::DefaultAdCallBackHandler(ShowResult /*result*/) { engine().clock().timeScale = 1; }

}  // namespace sky
