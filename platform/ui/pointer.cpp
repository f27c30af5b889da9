#include "platform/ui/pointer.h"

#include <algorithm>
#include <cctype>

#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

namespace sky {

namespace {

bool blocksPointer(GameObject& o) {
    for (const WidgetType& w : widgetTypes())
        if (w.coversPointer && w.find(o)) return true;
    return false;
}

bool handlesPointer(GameObject& o) {
    for (const WidgetType& w : widgetTypes())
        if (w.takesPointer)
            if (Component* c = w.find(o); c && c->enabled()) return true;
    return false;
}

std::string lower(std::string s) {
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

std::optional<ScreenRect> dropdownOptionRect(const Dropdown& d, size_t index, Vec2 screen) {
    if (index >= d.options.size()) return std::nullopt;
    auto own = screenRect(d.gameObject(), screen);
    if (!own) return std::nullopt;
    float h = own->size().y;
    ScreenRect r = *own;
    if (own->min.y - h * float(d.options.size()) >= 0) {
        r.max.y = own->min.y - h * float(index);
        r.min.y = r.max.y - h;
    } else {  // no room below: the list opens upwards
        r.min.y = own->max.y + h * float(index);
        r.max.y = r.min.y + h;
    }
    return r;
}

std::optional<ScreenRect> UiPointer::optionRect(size_t index) const {
    Dropdown* d = open_.get();
    if (!d) return std::nullopt;
    return dropdownOptionRect(*d, index, screenSize(engine()));
}

void UiPointer::setBlocked(bool blocked) {
    if (blocked && !blocked_) cancel();
    blocked_ = blocked;
}

void UiPointer::letGo(Finger& f) {
    GameObject* target = f.captured.get();
    f.captured.reset();
    if (!target) return;
    for (const WidgetType& w : widgetTypes())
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
    Vec2 p = input.pointerPosition();
    bool held = input.pointerHeld();
    if (Dropdown* d = open_.get(); d && !d->isActiveAndEnabled()) open_.reset();
    if (input.pointerCancelled()) {
        cancel();
        pointer_.wasHeld = false;
    }
    if (blocked_) {
        pointer_.wasHeld = held;
        fingers_.clear();  // nothing is captured while blocked
        return;
    }
    if (held && !pointer_.wasHeld) pointerDown(pointer_, p);
    else if (held) feedControl(pointer_, p);
    else if (pointer_.wasHeld) pointerUp(pointer_, p);
    pointer_.wasHeld = held;

    // the other fingers, each on its own
    const auto& touches = input.touches();
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        if (!touches.count(it->first)) {  // gone without a lift (cancelled): no click
            letGo(it->second);
            it = fingers_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [id, touch] : touches) {
        Finger& f = fingers_[id];
        if (touch.pressedSinceFrame && !f.wasHeld) {
            pointerDown(f, touch.position);
            f.wasHeld = true;
        }
        if (touch.held) {
            feedControl(f, touch.position);
        } else {
            pointerUp(f, touch.position);
            fingers_.erase(id);
        }
    }
}

void UiPointer::pointerDown(Finger& f, Vec2 p) {
    f.captured.reset();
    Vec2 screen = screenSize(engine());
    if (Dropdown* d = open_.get(); d && d->isActiveAndEnabled()) {
        for (size_t i = 0; i < d->options.size(); ++i)
            if (auto r = optionRect(i); r && r->contains(p)) {
                f.captured = Ref<GameObject>(&d->gameObject());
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
    for (const WidgetType& w : widgetTypes())
        if (w.press)
            if (Component* c = w.find(*target); c && c->enabled()) w.press(*c);
    feedControl(f, p);
}

void UiPointer::feedControl(Finger& f, Vec2 p) {
    GameObject* target = f.captured.get();
    if (!target || !target->activeInHierarchy()) return;
    auto r = screenRect(*target, screenSize(engine()));
    if (!r) return;
    Vec2 half = r->size() * 0.5f;
    Vec2 offset((p.x - r->center().x) / std::max(half.x, 1.0f), (p.y - r->center().y) / std::max(half.y, 1.0f));
    for (const WidgetType& w : widgetTypes())
        if (w.drag)
            if (Component* c = w.find(*target); c && c->enabled()) w.drag(*c, offset);
}

void UiPointer::pointerUp(Finger& f, Vec2 p) {
    GameObject* target = f.captured.get();
    letGo(f);
    if (!target || !target->activeInHierarchy()) return;
    Vec2 screen = screenSize(engine());
    if (Dropdown* d = open_.get(); d && &d->gameObject() == target) {
        open_.reset();
        for (size_t i = 0; i < d->options.size(); ++i)
            if (auto r = dropdownOptionRect(*d, i, screen); r && r->contains(p)) {
                clicks_.push_back([d = Ref<Dropdown>(d), i] {
                    if (d) d->setValue(int(i));
                });
                break;
            }
        return;
    }
    auto r = screenRect(*target, screen);
    if (!r || !r->contains(p)) return;  // slid off before release: no click
    if (auto* d = target->getComponent<Dropdown>(); d && d->enabled()) {
        open_ = Ref<Dropdown>(d);
        return;
    }
    if (auto* b = target->getComponent<Button>(); b && b->enabled() && b->interactable)
        clicks_.push_back([b = Ref<Button>(b)] {
            if (b) b->click();
        });
}

void UiPointer::beforeUpdate() {
    // Taps reach components in the update phase, after the frame's start() calls.
    auto clicks = std::move(clicks_);
    clicks_.clear();
    for (auto& click : clicks) click();
    if (blocked_) return;  // a key pressed under a full-screen advert is not the game's
    Input& input = engine().service<Input>();
    std::vector<Button*> due;
    for (Button* b : engine().findAll<Button>()) {
        if (b->key.empty() || !b->isActiveAndEnabled() || !b->interactable) continue;
        std::string k = lower(b->key);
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
    pointer_.captured.reset();
    fingers_.clear();
    open_.reset();
}

}  // namespace sky
