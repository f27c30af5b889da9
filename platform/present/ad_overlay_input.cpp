#include "platform/present/ad_overlay_input.h"

#include "platform/adnet/overlay.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"

namespace sky {

namespace {

// The action under `p` on the advert on screen, if any.
OverlayAction actionAt(Engine& engine, Vec2 p) {
    OverlayAction found = OverlayAction::None;
    for (const OverlayShape& s : adOverlayShapes(engine, screenSize(engine)))
        if (s.action != OverlayAction::None && s.rect.contains(p)) found = s.action;
    return found;
}

}  // namespace

void AdOverlayInput::readInput() {
    Input& input = engine().service<Input>();
    UiPointer& ui = engine().service<UiPointer>();
    // What the pointer did since the last frame, in order: a press and release on an advert
    // between two frames is a tap on it, and the UI below gets nothing of it that frame.
    bool capturedThisFrame = captured_;
    for (const Input::PointerEvent& e : input.pointerEventsSinceFrame()) {
        bool fullScreen = currentAdOverlay(engine()).kind != AdOverlayKind::None;
        switch (e.kind) {
        case Input::PointerEvent::Down:
            captured_ = fullScreen;
            pressed_ = OverlayAction::None;
            for (const OverlayShape& s : adOverlayShapes(engine(), screenSize(engine()))) {
                if (!s.rect.contains(e.at)) continue;
                captured_ = true;  // a banner strip covers what lies below it too
                if (fullScreen && s.action != OverlayAction::None) pressed_ = s.action;
            }
            break;
        case Input::PointerEvent::Up:
            if (captured_ && pressed_ != OverlayAction::None && actionAt(engine(), e.at) == pressed_) {
                if (pressed_ == OverlayAction::Close) closeAdOverlay(engine());
                if (pressed_ == OverlayAction::Skip) skipAdOverlay(engine());
                if (pressed_ == OverlayAction::Click) clickAdOverlay(engine());
            }
            captured_ = false;
            pressed_ = OverlayAction::None;
            break;
        case Input::PointerEvent::Cancel:  // taken away, not lifted: nothing acts on it
            captured_ = false;
            pressed_ = OverlayAction::None;
            break;
        }
        capturedThisFrame = capturedThisFrame || captured_;
    }
    bool fullScreen = currentAdOverlay(engine()).kind != AdOverlayKind::None;
    // a press that began on an advert stays the advert's until released, and the frame it
    // was released in
    ui.setBlocked(fullScreen || capturedThisFrame);
}

}  // namespace sky
