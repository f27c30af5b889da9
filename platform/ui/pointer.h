// Routes the pointer and every other finger to the UI: buttons click on a release inside them,
// dropdowns open a list (at most kMaxListRows rows, scrolled by the wheel, by dragging it and by
// the up and down keys, Enter choosing), and each on-screen stick, lever and brake button follows the finger
// that went down on it, so two thumbs fly together. Also clicks buttons from their keyboard
// shortcuts. Runs before Input latches the frame, so a press counts in the same frame.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/ref.h"
#include "platform/core/service.h"
#include "platform/input/input.h"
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

    // The pointer was taken away while held (focus lost, minimised): whatever it or any finger
    // held lets go without a click, and an open list closes.
    void cancel();

    // For drawing: a button held down under the pointer or a finger, and the open dropdown
    // (none while that dropdown is hidden or disabled).
    Button* pressedButton() const;
    bool isPressed(const Button* button) const;
    Dropdown* openDropdown() const;
    // The rect of option `index` of the open dropdown's list; none for an option scrolled out.
    std::optional<ScreenRect> optionRect(size_t index) const;
    // The open list's window onto the options: the first one shown and how many are, and the
    // option the keys have reached (the dropdown's value when the list opened).
    size_t firstVisibleOption() const { return first_; }
    size_t visibleOptionCount() const;
    int highlightedOption() const { return highlight_; }

private:
    // One press in progress: the mouse or first finger, or another finger.
    struct Finger {
        bool wasHeld = false;
        Ref<GameObject> captured;  // the object that took the press
    };
    void replay(Finger& f, const std::vector<Input::PointerEvent>& events, Vec2 now, bool held);
    void pointerDown(Finger& f, Vec2 p);
    void pointerUp(Finger& f, Vec2 p);
    void feedControl(Finger& f, Vec2 p);
    void letGo(Finger& f);
    bool capturedByAnother(const Finger& f, const GameObject* o) const;
    void openList(Dropdown& d);
    void scrollList(long rows);  // positive: later options come into view
    void keepHighlightVisible();
    bool listKeys();  // the open list's keys; true when Enter went to it

    bool blocked_ = false;
    Finger pointer_;
    std::map<long long, Finger> fingers_;  // by the platform's finger id
    Ref<Dropdown> open_;
    size_t first_ = 0;  // first option shown in the open list
    int highlight_ = 0;
    float dragFromY_ = 0;  // where the press on the open list went down
    size_t dragFromFirst_ = 0;
    bool dragged_ = false;  // the press scrolled the list: its release chooses nothing
    std::vector<std::function<void()>> clicks_;  // released taps, run in beforeUpdate
};

// A dropdown's open list shows this many rows at most (fewer where the screen has no room); the
// rest scroll into view.
constexpr size_t kMaxListRows = 8;
size_t dropdownListRows(const Dropdown& dropdown, Vec2 screen);
// Where option `index` of a dropdown's open list lies when the list shows options from `first`
// on: below the dropdown, or above it near the bottom edge, in order from the top either way;
// none for an option outside the rows shown.
std::optional<ScreenRect> dropdownOptionRect(const Dropdown& dropdown, size_t index, Vec2 screen, size_t first = 0);

// Whether a button's keyboard shortcut names the key ("Enter" and "return" are the same key).
bool shortcutMatches(const std::string& shortcut, const std::string& key);

}  // namespace sky
