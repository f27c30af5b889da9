/*
 * Drains the tank on each physics step and, once it is empty, stops the clock, mutes the sound and
 * opens the menu. firstTime lets the refill offer and its ad break start once, although the
 * empty-tank branch can run again. Refill() and Resume() both undo the stop, but only Refill()
 * puts fuel back.
 */
#include "flight/timer_reduce.h"

#include "flight/flight_replay.h"
#include "flight/level1_complete.h"
#include "flight/level_common.h"
#include "houseads/ads.h"
#include "platform/core/log.h"

namespace sky {

using namespace levelplay;

void TimerReduce::start() {
    setShown(AdLoading, false);
    firstTime = true;
    setShown(Refillpnl, false);
    player = Ref<Level1Complete>(componentOnTagged<Level1Complete>(engine(), "Plane"));
}

void TimerReduce::fixedUpdate() {
    if (replaying(engine())) return;  // a replay burns no fuel
    if (!player || !player->levelComplete) {
        // With a tank of 40 and 10 seconds left the bar stands at 0.25.
        timeLeft -= float(engine().clock().deltaTime);
        // A tank of no size shows empty rather than dividing by zero.
        if (FuelBar) FuelBar->setFillAmount(temp > 0 ? timeLeft / temp : 0.0f);
    }
    if (timeLeft > 0) return;

    setShown(menu, true);
    if (firstTime) {
        setShown(Refillpnl, true);
        // Falls back to the video break when no interstitial is loaded at this moment.
        startSequence(interstitialLoaded(engine()) ? AdLoadingWait() : moPubtimer());
    }
    firstTime = false;
    setTimeScale(engine(), 0);
    setMasterVolume(engine(), 0);
}

// Game time is stopped by the run-out itself, so the break counts real time throughout.
Sequence TimerReduce::AdLoadingWait() {
    return overlayAdBreak(engine(), AdLoading, waitRealtime(2), BreakAd::Interstitial, "Admob*****************");
}

Sequence TimerReduce::moPubtimer() {
    return overlayAdBreak(engine(), AdLoading, waitRealtime(2), BreakAd::Video,
                          "ZentaAddddddddddd*****************");
}

void TimerReduce::Refill() {
    // The clock and volume are shared, so a timer on a hidden level root must not restart them.
    if (!gameObject().activeInHierarchy()) return;
    timeLeft = temp;
    if (FuelBar) FuelBar->setFillAmount(1);
    setShown(Refillpnl, false);
    // The instance may be null, and the refill then goes on without new banners.
    if (Ads* houseAds = Ads::Instance(engine())) houseAds->ResetMainBanners();
    setTimeScale(engine(), 1);
    setMasterVolume(engine(), 1);
    firstTime = true;
    // Asks for the next interstitial now, so that the next run-out may find one loaded.
    requestInterstitial(engine());
    Log::info("AdmobLoaddddddddddddddddddd*****************");
}

// Leaves timeLeft at or below zero, so outside a replay the next fixedUpdate() stops the clock
// again, this time with the menu but without the offer.
void TimerReduce::Resume() {
    if (!gameObject().activeInHierarchy()) return;
    setShown(Refillpnl, false);
    setTimeScale(engine(), 1);
    firstTime = false;
    setMasterVolume(engine(), 1);
}

void registerTimerReduce(Registry& registry) {
    registry.add<TimerReduce>("TimerReduce")
        .field("timeLeft", &TimerReduce::timeLeft)
        .field("temp", &TimerReduce::temp)
        .field("FuelBar", &TimerReduce::FuelBar)
        .field("AdLoading", &TimerReduce::AdLoading)
        .field("Refillpnl", &TimerReduce::Refillpnl)
        .field("menu", &TimerReduce::menu)
        .method("Refill", &TimerReduce::Refill)
        .method("Resume", &TimerReduce::Resume);
}

}  // namespace sky
