// The advert break that the menus, the restart, the completion, the crash and the fuel run-out
// share: a loaded interstitial, else an unrewarded video. Every call does nothing when its
// service is absent from the scene.
#pragma once

#include "platform/adnet/video_network.h"
#include "platform/core/engine.h"

namespace sky {

bool interstitialLoaded(Engine& engine);
void showInterstitial(Engine& engine);
void showStandardVideo(Engine& engine);
void requestInterstitial(Engine& engine);  // load one for the next break, without showing it
void showAdBreak(Engine& engine);

// Shows the rewarded video and hands its result to `offer.HandleShowResult`, unless the offer
// is gone by the time the video ends.
template <typename Offer>
void showRewardedVideo(Offer& offer) {
    Ref<Offer> self(&offer);
    offer.engine().template service<VideoNetwork>().show("rewardedVideo", [self](ShowResult result) {
        if (self) self->HandleShowResult(result);
    });
}

}  // namespace sky
