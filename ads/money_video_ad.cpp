/*
 * Pays the player for a rewarded video: the show call returns at once, and the result arrives
 * later in HandleShowResult, where a finished video alone leads to Addmoney.
 */
#include "ads/money_video_ad.h"

#include "platform/core/engine.h"
#include "ads/ad_break.h"
#include "platform/core/log.h"

namespace sky {

void MoneyVideoAd::awake() {
    GameObject* hangar = engine().findWithTag("carselect");
    // Without a tagged object, or without a CarSelection on it, the reference stays empty and a
    // finished video pays nothing.
    Moneyaddd = Ref<CarSelection>(hangar ? hangar->getComponent<CarSelection>() : nullptr);
}

void MoneyVideoAd::start() {
    if (AdnotText) AdnotText->setActive(false);
    if (PanelDisable) PanelDisable->setActive(false);
}

void MoneyVideoAd::ShowRewardedVideo() { showRewardedVideo(*this); }

void MoneyVideoAd::HandleShowResult(ShowResult result) {
    switch (result) {
        case ShowResult::Failed:
            if (AdnotText) AdnotText->setActive(true);
            startSequence(AdNotAvailable());
            Log::error("Video failed to show");
            break;
        case ShowResult::Skipped:
            Log::warning("Video was skipped - Do NOT reward the player");
            break;
        case ShowResult::Finished:
            if (PanelDisable) PanelDisable->setActive(false);
            if (Moneyaddd) Moneyaddd->Addmoney();
            Log::info("Video completed - Offer a reward to the player");
            break;
    }
}

Sequence MoneyVideoAd::AdNotAvailable() {
    co_await waitRealtime(2);
    // Tested again after the two-second wait, because the text may have gone with its scene by
    // then.
    if (AdnotText) AdnotText->setActive(false);
}

}  // namespace sky
