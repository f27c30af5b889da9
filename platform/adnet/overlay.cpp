/*
 * Turns the state of the interstitial and video networks into plain values for drawing, and passes
 * the viewer's button presses back to them. Networks are looked up with findService, and one that
 * is not found counts as having nothing on screen. The state is read afresh on each call and
 * nothing is cached here.
 */
#include "platform/adnet/overlay.h"

#include "platform/adnet/ad_network.h"
#include "platform/adnet/video_network.h"
#include "platform/core/engine.h"

namespace sky {

AdOverlay currentAdOverlay(const Engine& engine) {
    AdOverlay out;
    if (const auto* network = engine.findService<AdNetwork>())
        if (const InterstitialAd* ad = network->showingInterstitial()) {
            out.kind = AdOverlayKind::Interstitial;
            out.unit = ad->unitId();
            out.timeLeft = ad->timeLeft();
            out.closeAvailable = ad->closeAvailable();
            return out;
        }
    // Reached only when no interstitial shows, so an interstitial hides a video that plays at the
    // same time.
    if (const auto* video = engine.findService<VideoNetwork>(); video && video->showing()) {
        out.kind = AdOverlayKind::Video;
        out.unit = video->showingPlacement();
        out.timeLeft = video->timeLeft();
        out.skipAvailable = video->skipAvailable();
    }
    return out;
}

std::vector<BannerStrip> visibleBanners(const Engine& engine) {
    std::vector<BannerStrip> out;
    if (const auto* network = engine.findService<AdNetwork>())
        for (const auto& view : network->liveBanners())
            if (view->visible()) out.push_back({view->unitId(), view->size(), view->position(), network->displayScale()});
    return out;
}

void closeAdOverlay(Engine& engine) {
    if (auto* network = engine.findService<AdNetwork>())
        if (InterstitialAd* ad = network->showingInterstitial()) ad->close();
}

// VideoNetwork::skip checks skipAvailable itself, so a press that comes too early changes nothing.
void skipAdOverlay(Engine& engine) {
    if (auto* video = engine.findService<VideoNetwork>()) video->skip();
}

void clickAdOverlay(Engine& engine) {
    if (auto* network = engine.findService<AdNetwork>())
        if (InterstitialAd* ad = network->showingInterstitial()) ad->click();
}

}  // namespace sky
