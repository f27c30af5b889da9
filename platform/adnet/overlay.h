// What the simulated networks have on screen, for the window build to draw: the full-screen
// interstitial or video and the banner strips, with the buttons the viewer may press.
// Reading it creates no network; headless runs never need it.
#pragma once

#include <string>
#include <vector>

#include "platform/adnet/ad_types.h"

namespace sky {

class Engine;

enum class AdOverlayKind { None, Interstitial, Video };

struct AdOverlay {
    AdOverlayKind kind = AdOverlayKind::None;
    std::string unit;           // interstitial unit, or video placement ("" the default one)
    double timeLeft = 0;        // seconds until it ends by itself (the countdown)
    bool closeAvailable = false;  // interstitial: show the close button
    bool skipAvailable = false;   // video: show the skip button
};

struct BannerStrip {
    std::string unit;
    AdSize size;  // density-independent units; the smart banner spans the screen width
    AdPosition position = AdPosition::Bottom;
    float displayScale = 1;  // pixels per unit
};

AdOverlay currentAdOverlay(const Engine& engine);
std::vector<BannerStrip> visibleBanners(const Engine& engine);
// The overlay's buttons; each does nothing when its button is not offered.
void closeAdOverlay(Engine& engine);
void skipAdOverlay(Engine& engine);
// The viewer taps the advert on screen (it opens the advertiser's page).
void clickAdOverlay(Engine& engine);

}  // namespace sky
