#include "platform/ui/pointer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

namespace sky {

namespace {

bool blocksPointer(GameObject& o) {
    for (const WidgetType& w : widgetTypes(o.engine()))
        if (w.coversPointer && w.find(o)) return true;
    return false;
}

bool handlesPointer(GameObject& o) {
    for (const WidgetType& w : widgetTypes(o.engine()))
        if (w.takesPointer)
            if (Component* c = w.find(o); c && c->enabled()) return true;
    return false;
}

std::string lower(std::string s) {
    // The cast matters: tolower on a negative char is undefined behaviour.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool shortcutMatches(const std::string& shortcut, const std::string& key) {
    std::string a = lower(shortcut), b = lower(key);
    auto canon = [](std::string& s) {
        if (s == "enter") s = "return";
    };
    canon(a);
    canon(b);
    return !a.empty() && a == b;
}

Button* UiPointer::pressedButton() const {
    if (GameObject* o = pointer_.captured.get(); o && pointer_.wasHeld)
        if (Button* b = o->getComponent<Button>()) return b;
    for (auto& [id, f] : fingers_)
        if (GameObject* o = f.captured.get(); o && f.wasHeld)
            if (Button* b = o->getComponent<Button>()) return b;
    return nullptr;
}

bool UiPointer::isPressed(const Button* button) const {
    if (!button) return false;
    auto holds = [&](const Finger& f) { return f.wasHeld && f.captured.get() == &button->gameObject(); };
    if (holds(pointer_)) return true;
    for (auto& [id, f] : fingers_)
        if (holds(f)) return true;
    return false;
}

// `self` is recognised by address, so callers must pass the stored Finger and not a copy.
bool UiPointer::capturedByAnother(const Finger& self, const GameObject* o) const {
    if (&self != &pointer_ && pointer_.captured.get() == o) return true;
    for (auto& [id, f] : fingers_)
        if (&f != &self && f.captured.get() == o) return true;
    return false;
}

Dropdown* UiPointer::openDropdown() const {
    Dropdown* d = open_.get();
    return d && d->isActiveAndEnabled() ? d : nullptr;
}

size_t dropdownListRows(const Dropdown& d, Vec2 screen) {
    auto own = screenRect(d.gameObject(), screen);
    if (!own || own->size().y <= 0) return 0;
    float h = own->size().y;
    // The list goes on whichever side has more room. On a 720-high screen, a dropdown from y 100
    // to 140 has 100 below and 580 above, so at most 14 rows of 40 fit. One row is kept even where
    // none fits.
    float room = std::max(own->min.y, screen.y - own->max.y);
    size_t fits = size_t(std::max(1.0f, std::floor(room / h)));
    return std::min({d.options.size(), kMaxListRows, fits});
}

std::optional<ScreenRect> dropdownOptionRect(const Dropdown& d, size_t index, Vec2 screen, size_t first) {
    size_t rows = dropdownListRows(d, screen);
    if (index >= d.options.size() || index < first || index >= first + rows) return std::nullopt;
    // The rect is known to exist here: without one, rows is 0 and the check above has already
    // returned.
    auto own = screenRect(d.gameObject(), screen);
    float h = own->size().y;
    // below when the rows fit there, else above (near the bottom edge)
    float top = own->min.y - h * float(rows) >= 0 ? own->min.y : own->max.y + h * float(rows);
    ScreenRect r = *own;
    // For that dropdown with 5 rows, 100 - 200 is below the screen, so top is 140 + 200 = 340 and
    // the first visible option spans 300 to 340.
    r.max.y = top - h * float(index - first);
    r.min.y = r.max.y - h;
    return r;
}

std::optional<ScreenRect> UiPointer::optionRect(size_t index) const {
    Dropdown* d = open_.get();
    if (!d) return std::nullopt;
    return dropdownOptionRect(*d, index, screenSize(engine()), first_);
}

size_t UiPointer::visibleOptionCount() const {
    Dropdown* d = open_.get();
    return d ? dropdownListRows(*d, screenSize(engine())) : 0;
}

void UiPointer::openList(Dropdown& d) {
    open_ = Ref<Dropdown>(&d);
    highlight_ = std::clamp(d.value, 0, std::max(0, int(d.options.size()) - 1));
    // the chosen option in the middle of the rows shown, as far as the ends allow
    first_ = 0;
    // open_ must be set and first_ zeroed before this, since scrollList reads the one and moves
    // relative to the other. With 20 options, 7 rows shown and option 10 chosen, first_ becomes 7
    // and rows 7 to 13 show; option 18 would ask for 15 and be held at 13.
    scrollList(long(highlight_) - long(visibleOptionCount() / 2));
}

void UiPointer::scrollList(long rows) {
    Dropdown* d = open_.get();
    if (!d) return;
    long last = long(d->options.size()) - long(visibleOptionCount());
    first_ = size_t(std::clamp(long(first_) + rows, 0L, std::max(0L, last)));
}

void UiPointer::keepHighlightVisible() {
    // With 5 rows from first_ 3, a highlight of 9 lies past row 7, so first_ becomes 5 and the
    // highlight is the bottom row.
    size_t rows = visibleOptionCount();
    if (size_t(highlight_) < first_) first_ = size_t(highlight_);
    else if (rows > 0 && size_t(highlight_) >= first_ + rows) first_ = size_t(highlight_) - rows + 1;
}

// Returns true only when Enter chose an option, so that beforeUpdate can keep the same key press
// from also clicking a button.
bool UiPointer::listKeys() {
    Dropdown* d = openDropdown();
    if (!d || d->options.empty()) return false;
    Input& input = engine().service<Input>();
    int last = int(d->options.size()) - 1;
    if (input.getKeyDown("up")) highlight_ = std::max(0, highlight_ - 1);
    if (input.getKeyDown("down")) highlight_ = std::min(last, highlight_ + 1);
    if (input.getKeyDown("up") || input.getKeyDown("down")) keepHighlightVisible();
    if (!input.getKeyDown("return") && !input.getKeyDown("enter")) return false;
    // The options may have shrunk since the highlight was set. The list is closed before setValue,
    // so handlers run with no list open.
    int chosen = std::min(highlight_, last);
    open_.reset();
    d->setValue(chosen);
    return true;
}

void UiPointer::setBlocked(bool blocked) {
    if (blocked && !blocked_) cancel();
    blocked_ = blocked;
}

void UiPointer::letGo(Finger& f) {
    GameObject* target = f.captured.get();
    f.captured.reset();
    if (!target) return;
    for (const WidgetType& w : widgetTypes(engine()))
        if (w.release)
            if (Component* c = w.find(*target)) w.release(*c);
}

void UiPointer::cancel() {
    open_.reset();
    letGo(pointer_);
    for (auto& [id, f] : fingers_) letGo(f);
    fingers_.clear();
}

void UiPointer::readInput() {
    Input& input = engine().service<Input>();
    if (Dropdown* d = open_.get(); d && !d->isActiveAndEnabled()) open_.reset();
    if (blocked_) {
        pointer_.wasHeld = input.pointerHeld();
        fingers_.clear();  // nothing is captured while blocked
        return;
    }
    replay(pointer_, input.pointerEventsSinceFrame(), input.pointerPosition(), input.pointerHeld());

    // the other fingers, each on its own
    const auto& touches = input.touches();
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        if (!touches.count(it->first)) {  // gone without a lift: no click
            letGo(it->second);
            it = fingers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, touch] : touches) {
        Finger& f = fingers_[id];
        replay(f, touch.events, touch.position, touch.held);
        if (!touch.held) fingers_.erase(id);
    }
}

// From what happened since the last frame, in order, not only how it ends: a press and release
// that both fall between two frames (a quick click, a slow frame) still click, each release
// counts where it came up, and a loss ends the hold without a click after what came before it.
void UiPointer::replay(Finger& f, const std::vector<Input::PointerEvent>& events, Vec2 now, bool held) {
    for (const Input::PointerEvent& e : events) {
        switch (e.kind) {
        case Input::PointerEvent::Down:
            if (f.wasHeld) letGo(f);
            pointerDown(f, e.at);
            f.wasHeld = true;
            break;
        case Input::PointerEvent::Up:
            if (f.wasHeld) pointerUp(f, e.at);
            f.wasHeld = false;
            break;
        case Input::PointerEvent::Cancel:
            open_.reset();
            letGo(f);
            f.wasHeld = false;
            break;
        }
    }
    if (f.wasHeld && held) feedControl(f, now);
    else if (f.wasHeld) letGo(f);  // not held, and no release recorded: nothing to click
    f.wasHeld = held;
}

void UiPointer::pointerDown(Finger& f, Vec2 p) {
    f.captured.reset();
    Vec2 screen = screenSize(engine());
    if (Dropdown* d = open_.get(); d && d->isActiveAndEnabled()) {
        for (size_t i = 0; i < d->options.size(); ++i)
            if (auto r = optionRect(i); r && r->contains(p)) {
                f.captured = Ref<GameObject>(&d->gameObject());
                dragFromY_ = p.y;
                dragFromFirst_ = first_;
                dragged_ = false;
                return;
            }
        open_.reset();  // a press outside the list closes it and does nothing else
        return;
    }
    open_.reset();
    auto objects = uiObjectsInDrawOrder(engine());
    GameObject* hit = nullptr;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (!blocksPointer(**it)) continue;
        auto r = screenRect(**it, screen);
        if (r && r->contains(p)) {
            hit = *it;
            break;
        }
    }
    // the press goes to the nearest handler at or above what was hit (a label inside a button);
    // a control another finger already holds stays with that finger
    for (GameObject* o = hit; o; o = o->parent())
        if (handlesPointer(*o)) {
            if (!capturedByAnother(f, o)) f.captured = Ref<GameObject>(o);
            break;
        }
    GameObject* target = f.captured.get();
    if (!target) return;
    for (const WidgetType& w : widgetTypes(engine()))
        if (w.press)
            if (Component* c = w.find(*target); c && c->enabled()) w.press(*c);
    feedControl(f, p);
}

void UiPointer::feedControl(Finger& f, Vec2 p) {
    GameObject* target = f.captured.get();
    if (!target || !target->activeInHierarchy()) return;
    if (Dropdown* d = open_.get(); d && &d->gameObject() == target) {
        // the list follows the finger, a row at a time; moved half a row, it is a drag
        auto own = screenRect(*target, screenSize(engine()));
        float h = own ? std::max(own->size().y, 1.0f) : 1.0f;
        float moved = (p.y - dragFromY_) / h;
        if (std::fabs(moved) >= 0.5f) dragged_ = true;
        if (!dragged_) return;
        first_ = dragFromFirst_;
        scrollList(std::lround(moved));
        return;
    }
    auto r = screenRect(*target, screenSize(engine()));
    if (!r) return;
    Vec2 half = r->size() * 0.5f;
    Vec2 offset((p.x - r->center().x) / std::max(half.x, 1.0f), (p.y - r->center().y) / std::max(half.y, 1.0f));
    for (const WidgetType& w : widgetTypes(engine()))
        if (w.drag)
            if (Component* c = w.find(*target); c && c->enabled()) w.drag(*c, offset);
}

void UiPointer::pointerUp(Finger& f, Vec2 p) {
    GameObject* target = f.captured.get();
    // Let go before the checks below, so a control hidden while held is released too; target is
    // read first because this clears the capture.
    letGo(f);
    if (!target || !target->activeInHierarchy()) return;
    Vec2 screen = screenSize(engine());
    if (Dropdown* d = open_.get(); d && &d->gameObject() == target) {
        if (dragged_) {  // a scroll, not a choice: the list stays open
            dragged_ = false;
            return;
        }
        for (size_t i = 0; i < d->options.size(); ++i)
            if (auto r = optionRect(i); r && r->contains(p)) {
                clicks_.push_back([d = Ref<Dropdown>(d), i] {
                    if (d) d->setValue(int(i));
                });
                break;
            }
        open_.reset();
        return;
    }
    auto r = screenRect(*target, screen);
    if (!r || !r->contains(p)) return;  // slid off before release: no click
    if (auto* d = target->getComponent<Dropdown>(); d && d->enabled()) {
        openList(*d);
        return;
    }
    // Button::click tests these conditions again, since the queued click runs later and the button
    // may have changed by then.
    if (auto* b = target->getComponent<Button>(); b && b->enabled() && b->interactable)
        clicks_.push_back([b = Ref<Button>(b)] {
            if (b) b->click();
        });
}

void UiPointer::beforeUpdate() {
    // Taps reach components in the update phase, after the frame's start() calls.
    auto clicks = std::move(clicks_);
    // The queue is emptied before anything runs, so a click queued by a handler waits for the next
    // beforeUpdate.
    clicks_.clear();
    for (auto& click : clicks) click();
    if (blocked_) return;  // a key pressed under a full-screen advert is not the game's
    Input& input = engine().service<Input>();
    if (openDropdown()) {
        // one notch scrolls three rows; turned away from the user, towards the first options
        if (float notches = input.wheel(); notches != 0) scrollList(-std::lround(notches * 3));
    }
    bool enterTaken = listKeys();
    std::vector<Button*> due;
    // Due buttons are gathered before any is clicked. Otherwise a click that hides one "G" button
    // and shows another could set off both with one key press.
    for (Button* b : engine().findAll<Button>()) {
        if (b->key.empty() || !b->isActiveAndEnabled() || !b->interactable) continue;
        std::string k = lower(b->key);
        if (enterTaken && (k == "enter" || k == "return")) continue;  // it chose from the open list
        bool down = input.getKeyDown(k);
        if (!down && (k == "enter" || k == "return")) down = input.getKeyDown("return") || input.getKeyDown("enter");
        if (down) due.push_back(b);
    }
    // a click may hide the next button ("G" for whichever gear button is shown)
    std::vector<Ref<Button>> refs(due.begin(), due.end());
    for (auto& ref : refs)
        if (Button* b = ref.get(); b && b->isActiveAndEnabled() && b->interactable) b->click();
}

void UiPointer::sceneUnloaded() {
    clicks_.clear();
    // Captures are dropped without calling release handlers. wasHeld stays as it is, so a pointer
    // still down is not taken as a new press in the next scene.
    pointer_.captured.reset();
    fingers_.clear();
    open_.reset();
}

}  // namespace sky
