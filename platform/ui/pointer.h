// Routes the pointer to the UI: buttons click on a release inside them, dropdowns open a list,
// the on-screen stick, lever and brake button follow the finger. Also clicks buttons from their
// keyboard shortcuts. Runs before Input latches the frame, so a press counts in the same frame.
#pragma once

#include <functional>
#include <vector>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/service.h"
#include "platform/ui/layout.h"

namespace sky {

class Button;
class Dropdown;

class UiPointer : public Service {
public:
    explicit UiPointer(Engine& engine) : Service(engine) {}
    int order() const override { return int(ServiceOrder::UiPointer); }  // after the input script, before Input latches
    void readInput() override;
    void beforeUpdate() override;     // keyboard shortcuts, after Input latched the keys
    void sceneUnloaded() override;

    // Something drawn above the UI (a full-screen advert, a press on a banner) has the pointer:
    // presses are ignored, a control held at that moment lets go, and keyboard shortcuts wait.
    void setBlocked(bool blocked);
    bool blocked() const { return blocked_; }

    // The pointer was taken away while held (focus lost, minimised): whatever it held lets go
    // without a click, and an open list closes.
    void cancel();

    // For drawing: the button held down under the finger, and the open dropdown (none while
    // that dropdown is hidden or disabled).
    Button* pressedButton() const;
    Dropdown* openDropdown() const;
    // The rect of option `index` of the open dropdown's list (below the dropdown).
    std::optional<ScreenRect> optionRect(size_t index) const;

private:
    void pointerDown(Vec2 p);
    void pointerMoved(Vec2 p);
    void pointerUp(Vec2 p);
    void feedControl(Vec2 p);

    bool wasHeld_ = false;
    bool blocked_ = false;
    Ref<GameObject> captured_;  // the object that took the press
    Ref<Dropdown> open_;
    std::vector<std::function<void()>> clicks_;  // released taps, run in beforeUpdate
};

// Where option `index` of a dropdown's open list lies: below it, or above near the bottom edge.
std::optional<ScreenRect> dropdownOptionRect(const Dropdown& dropdown, size_t index, Vec2 screen);

// Whether a button's keyboard shortcut names the key ("Enter" and "return" are the same key).
bool shortcutMatches(const std::string& shortcut, const std::string& key);

}  // namespace sky
