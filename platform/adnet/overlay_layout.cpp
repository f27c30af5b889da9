/*
 * Turns the simulated networks' state into a flat list of rectangles with text, colours and an
 * action. Banner strips are pushed first and the full-screen advert after them, so the advert is
 * drawn over the banners. Nothing is kept between calls: each one asks visibleBanners() and
 * currentAdOverlay() afresh, so the countdown and the buttons on offer are those of the moment.
 */
#include "platform/adnet/overlay_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/adnet/overlay.h"
#include "platform/core/engine.h"

namespace sky {

namespace {

// Rounds up, so 4.2 s left reads "5"; a negative time reads "0".
std::string seconds(double s) { return std::to_string(int(std::ceil(std::max(0.0, s)))); }

ScreenRect at(Vec2 min, Vec2 size) { return ScreenRect{min, min + size}; }

}  // namespace

std::vector<OverlayShape> adOverlayShapes(const Engine& engine, Vec2 screen) {
    std::vector<OverlayShape> out;
    // 1 at 1280x720. The tighter axis decides, so 1920x720 still gives 1, and below 640x360
    // nothing shrinks further.
    float unit = std::max(0.5f, std::min(screen.x / 1280.0f, screen.y / 720.0f));  // scales with the window
    ScreenRect full{Vec2(0), screen};

    for (const BannerStrip& b : visibleBanners(engine)) {
        float scale = b.displayScale > 0 ? b.displayScale : 1;
        // A smart banner is 90 units high on a screen taller than 720 units, else 50: at scale 2 a
        // 1080-pixel screen has 540 units, so the strip is 100 pixels high.
        Vec2 size = b.size.fixedPixels ? Vec2(float(b.size.width), float(b.size.height)) * scale
                                       : Vec2(screen.x, (screen.y > 720 * scale ? 90.0f : 50.0f) * scale);
        // Done before placing: an oversized strip would otherwise get a negative left or bottom
        // edge.
        size = glm::min(size, screen);
        float left = 0, centreX = (screen.x - size.x) / 2, right = screen.x - size.x;
        float top = screen.y - size.y, centreY = (screen.y - size.y) / 2;
        Vec2 min(centreX, 0);
        switch (b.position) {
        case AdPosition::Top: min = Vec2(centreX, top); break;
        case AdPosition::Bottom: min = Vec2(centreX, 0); break;
        case AdPosition::TopLeft: min = Vec2(left, top); break;
        case AdPosition::TopRight: min = Vec2(right, top); break;
        case AdPosition::BottomLeft: min = Vec2(left, 0); break;
        case AdPosition::BottomRight: min = Vec2(right, 0); break;
        case AdPosition::Center: min = Vec2(centreX, centreY); break;
        }
        OverlayShape strip;
        strip.rect = at(min, size);
        strip.color = Color{0.93f, 0.93f, 0.9f, 1};
        strip.text = "Test Ad " + b.size.text();
        // A strip 50 pixels high gets text of 20; at 90 the 36 is capped to 28.
        strip.textSize = std::clamp(size.y * 0.4f, 10.0f, 28.0f);
        strip.textColor = Color{0.2f, 0.2f, 0.2f, 1};
        out.push_back(strip);
    }

    AdOverlay ad = currentAdOverlay(engine);
    if (ad.kind == AdOverlayKind::Interstitial) {
        out.push_back({full, Color{0.06f, 0.07f, 0.1f, 0.97f}, "", 0, {}, OverlayAction::None});
        Vec2 card(screen.x * 0.6f, screen.y * 0.5f);
        out.push_back({at((screen - card) / 2.0f, card), Color{0.95f, 0.75f, 0.2f, 1}, "Test Interstitial", 48 * unit,
                       Color{0.1f, 0.1f, 0.1f, 1}, OverlayAction::Click});
        float s = 72 * unit;
        // The close button and the countdown share this corner, one replacing the other. At
        // 1280x720 it starts at (1192, 632).
        ScreenRect corner = at(Vec2(screen.x - s - 16 * unit, screen.y - s - 16 * unit), Vec2(s));
        if (ad.closeAvailable)
            out.push_back({corner, Color{1, 1, 1, 0.9f}, "X", 40 * unit, Color{0.1f, 0.1f, 0.1f, 1}, OverlayAction::Close});
        else
            out.push_back({corner, {}, seconds(ad.timeLeft), 32 * unit, Color{1, 1, 1, 0.8f}, OverlayAction::None});
    } else if (ad.kind == AdOverlayKind::Video) {
        out.push_back({full, Color{0, 0, 0, 1}, "Test Video", 56 * unit, Color{0.9f, 0.9f, 0.9f, 1}, OverlayAction::None});
        float s = 72 * unit;
        out.push_back({at(Vec2(16 * unit, screen.y - s - 16 * unit), Vec2(s)), Color{1, 1, 1, 0.15f}, seconds(ad.timeLeft),
                       32 * unit, Color{1, 1, 1, 1}, OverlayAction::None});
        // Unlike the interstitial's close button, this one appears beside the countdown, which
        // stays.
        if (ad.skipAvailable) {
            Vec2 size(200 * unit, 72 * unit);
            out.push_back({at(Vec2(screen.x - size.x - 24 * unit, 24 * unit), size), Color{1, 1, 1, 0.9f}, "Skip",
                           36 * unit, Color{0.1f, 0.1f, 0.1f, 1}, OverlayAction::Skip});
        }
    }
    return out;
}

}  // namespace sky
