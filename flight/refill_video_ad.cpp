/*
 * Offers a rewarded video and acts on how it ended. ShowRewardedVideo hands this component to the
 * ad helper, and HandleShowResult takes the outcome: a finished video refills the timer found at
 * start, a skipped one gives nothing, and a failed one brings up a short message.
 */
#include "flight/refill_video_ad.h"

#include "flight/level_common.h"
#include "flight/timer_reduce.h"
#include "platform/core/log.h"

namespace sky {

using namespace levelplay;

void RefillVideoAd::start() {
    setShown(AdnotText, false);
    RefillTimer = Ref<TimerReduce>(componentOnTagged<TimerReduce>(engine(), "Level"));
}

void RefillVideoAd::ShowRewardedVideo() { showRewardedVideo(*this); }

void RefillVideoAd::HandleShowResult(ShowResult result) {
    switch (result) {
        case ShowResult::Failed:
            setShown(AdnotText, true);
            // The message is taken down by its own sequence after 2 s, so this handler returns at
            // once.
            startSequence(AdNotAvailable());
            Log::error("Video failed to show");
            break;
        case ShowResult::Skipped:
            Log::warning("Video was skipped - Do NOT reward the player");
            break;
        case ShowResult::Finished:
            // Empty when no object tagged "Level" carries a timer; the video then ends without a
            // refill.
            if (RefillTimer) RefillTimer->Refill();
            Log::info("Video completed - Offer a reward to the player");
            break;
    }
}

Sequence RefillVideoAd::AdNotAvailable() {
    co_await waitRealtime(2);
    setShown(AdnotText, false);
}

void registerRefillVideoAd(Registry& registry) {
    registry.add<RefillVideoAd>("RefillVideoAd")
        .field("AdnotText", &RefillVideoAd::AdnotText)
        .method("ShowRewardedVideo", &RefillVideoAd::ShowRewardedVideo);
}

}  // namespace sky
