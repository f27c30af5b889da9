#include "platform/present/ad_overlay_input.h"

#include "platform/adnet/overlay.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"

namespace sky {

void AdOverlayInput::readInput() {
    Input& input = engine().service<Input>();
    bool held = input.pointerHeld();
    Vec2 p = input.pointerPosition();
    bool fullScreen = currentAdOverlay(engine()).kind != AdOverlayKind::None;
    UiPointer& ui = engine().service<UiPointer>();

    if (input.pointerCancelled()) {  // taken away, not lifted: nothing acts on it
        captured_ = false;
        pressed_ = OverlayAction::None;
        wasHeld_ = false;
    }
    if (held && !wasHeld_) {
        captured_ = fullScreen;
        pressed_ = OverlayAction::None;
        for (const OverlayShape& s : adOverlayShapes(engine(), screenSize(engine()))) {
            if (!s.rect.contains(p)) continue;
            captured_ = true;  // a banner strip covers what lies below it too
            if (fullScreen && s.action != OverlayAction::None) pressed_ = s.action;
        }
    } else if (!held && wasHeld_ && captured_) {
        OverlayAction released = OverlayAction::None;
        for (const OverlayShape& s : adOverlayShapes(engine(), screenSize(engine())))
            if (s.action != OverlayAction::None && s.rect.contains(p)) released = s.action;
        if (released == pressed_) {
            if (released == OverlayAction::Close) closeAdOverlay(engine());
            if (released == OverlayAction::Skip) skipAdOverlay(engine());
            if (released == OverlayAction::Click) clickAdOverlay(engine());
        }
    }
    // a press that began on an advert stays the advert's until released
    ui.setBlocked(fullScreen || captured_);
    if (!held) captured_ = false;
    wasHeld_ = held;
}

}  // namespace sky
