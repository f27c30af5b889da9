// How the simulated ad networks' adverts look and take the pointer: a full-screen interstitial
// with a close button, a video with its countdown and skip button, banner strips. The shapes
// are the same for drawing and for hit-testing, so headless runs behave as the window does.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/ref.h"
#include "platform/core/service.h"
#include "platform/ui/layout.h"

namespace sky {

enum class OverlayAction { None, Close, Skip, Click };

struct OverlayShape {
    ScreenRect rect;
    Color color{0, 0, 0, 0};  // transparent: text only
    std::string text;
    float textSize = 24;      // pixels
    Color textColor{1, 1, 1, 1};
    OverlayAction action = OverlayAction::None;
};

// In drawing order; empty when no advert is on screen.
std::vector<OverlayShape> adOverlayShapes(const Engine& engine, Vec2 screen);

// While a full-screen advert shows it owns the pointer: its buttons act on a release inside
// them and the game's UI underneath gets nothing.
class AdOverlayInput : public Service {
public:
    explicit AdOverlayInput(Engine& engine) : Service(engine) {}
    int order() const override { return int(ServiceOrder::AdOverlayInput); }  // after the input script, before the UI pointer
    void readInput() override;

private:
    bool wasHeld_ = false;
    OverlayAction pressed_ = OverlayAction::None;
    bool captured_ = false;
};

}  // namespace sky
