// How the simulated ad networks' adverts are laid out on screen: a full-screen interstitial with
// a close button, a video with its countdown and skip button, banner strips. The shapes are the
// same for drawing (render/) and for hit-testing (present/ad_overlay_input.h), so headless runs
// behave as the window does.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"

namespace sky {

class Engine;

enum class OverlayAction { None, Close, Skip, Click };

// Screen pixels, origin bottom left.
struct OverlayRect {
    Vec2 min{0, 0};
    Vec2 max{0, 0};
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

struct OverlayShape {
    OverlayRect rect;
    Color color{0, 0, 0, 0};  // transparent: text only
    std::string text;
    float textSize = 24;      // pixels
    Color textColor{1, 1, 1, 1};
    OverlayAction action = OverlayAction::None;
};

// In drawing order; empty when no advert is on screen.
std::vector<OverlayShape> adOverlayShapes(const Engine& engine, Vec2 screen);

}  // namespace sky
