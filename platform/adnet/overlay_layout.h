// How the simulated ad networks' adverts are laid out on screen: a full-screen interstitial with
// a close button, a video with its countdown and skip button, banner strips. The shapes are the
// same for drawing (render/) and for hit-testing (present/ad_overlay_input.h), so headless runs
// behave as the window does.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/screen.h"

namespace sky {

class Engine;

enum class OverlayAction { None, Close, Skip, Click };

struct OverlayShape {
    ScreenRect rect;  // screen pixels, origin bottom left
    Color color{0, 0, 0, 0};  // transparent: text only
    std::string text;
    float textSize = 24;      // pixels
    Color textColor{1, 1, 1, 1};
    OverlayAction action = OverlayAction::None;
};

// In drawing order; empty when no advert is on screen.
std::vector<OverlayShape> adOverlayShapes(const Engine& engine, Vec2 screen);

}  // namespace sky
