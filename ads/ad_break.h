// The advert break that the menus, the restart, the completion, the crash and the fuel run-out
// share: a loaded interstitial, else an unrewarded video, and the break held behind a loading
// overlay. Every call does nothing when its service is absent from the scene.
#pragma once

#include <string>

#include "platform/adnet/video_network.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"
#include "platform/core/sequence.h"

namespace sky {

bool interstitialLoaded(Engine& engine);
void showInterstitial(Engine& engine);
void showStandardVideo(Engine& engine);
void requestInterstitial(Engine& engine);  // load one for the next break, without showing it
void showAdBreak(Engine& engine);  // the interstitial if one has loaded, else the video

// Which advert an overlay break shows: one fixed by the caller when the break starts, or the
// pick of showAdBreak at the moment the lead-in ends.
enum class BreakAd { Interstitial, Video, LoadedElseVideo };

// The break behind a loading overlay: show `overlay`, wait out `leadIn` (waitSeconds or
// waitRealtime, as the caller's screen needs), show the advert, log `logLine`, then hide
// `overlay` after 1 s of real time, so it goes even while game time stands still.
// Started by its owner (startSequence) or awaited inside a longer sequence of the owner's.
Sequence overlayAdBreak(Engine& engine, Ref<GameObject> overlay, WaitAwaiter leadIn, BreakAd ad,
                        std::string logLine);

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
