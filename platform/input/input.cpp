#include "platform/input/input.h"

#include <algorithm>
#include <vector>

namespace sky {

void Input::readInput() {
    // What happened since the last frame becomes this frame's "went down / up".
    buttonsDown_ = std::move(buttonsPressedSinceFrame_);
    buttonsUp_ = std::move(buttonsReleasedSinceFrame_);
    buttonsPressedSinceFrame_.clear();
    buttonsReleasedSinceFrame_.clear();
    keysDown_ = std::move(keysPressedSinceFrame_);
    keysPressedSinceFrame_.clear();
    pointerDownFrame_ = pointerPressedSinceFrame();
    pointerUpFrame_ = pointerReleasedSinceFrame();
    pointerEvents_.clear();
    wheelFrame_ = wheelSinceFrame_;
    wheelSinceFrame_ = 0;
    // the UI has seen this frame's fingers: lifted ones are gone, the others no longer new
    for (auto it = touches_.begin(); it != touches_.end();) {
        if (!it->second.held) {
            it = touches_.erase(it);
        } else {
            it->second.events.clear();
            ++it;
        }
    }
}

float Input::getAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

// Axes have no sources: the last writer wins.
void Input::setAxis(const std::string& name, float value) { axes_[name] = std::clamp(value, -1.0f, 1.0f); }

namespace {

// true when this was the first hold of `name`
bool hold(std::map<std::string, std::set<Input::Source>>& held, const std::string& name, Input::Source source) {
    // Creates the entry if absent; the insert below keeps it from staying empty. A repeated press
    // by the same source returns false.
    auto& holders = held[name];
    bool first = holders.empty();
    holders.insert(source);
    return first;
}

// true when this was the last hold of `name`
bool letGo(std::map<std::string, std::set<Input::Source>>& held, const std::string& name, Input::Source source) {
    auto it = held.find(name);
    // The erase runs before the emptiness test. With sources 1 and 2 holding, releasing 1 returns
    // false and releasing 2 returns true; a source that holds nothing changes nothing.
    if (it == held.end() || !it->second.erase(source) || !it->second.empty()) return false;
    // getButton() and getKey() only test for an entry, so an empty set must not remain.
    held.erase(it);
    return true;
}

}  // namespace

bool Input::getButton(const std::string& name) const { return buttonsHeld_.count(name) > 0; }
bool Input::getButtonDown(const std::string& name) const { return buttonsDown_.count(name) > 0; }
bool Input::getButtonUp(const std::string& name) const { return buttonsUp_.count(name) > 0; }

void Input::pressButton(const std::string& name, Source source) {
    if (hold(buttonsHeld_, name, source)) buttonsPressedSinceFrame_.insert(name);
}

void Input::releaseButton(const std::string& name, Source source) {
    if (letGo(buttonsHeld_, name, source)) buttonsReleasedSinceFrame_.insert(name);
}

bool Input::getKey(const std::string& key) const { return keysHeld_.count(key) > 0; }
bool Input::getKeyDown(const std::string& key) const { return keysDown_.count(key) > 0; }

void Input::pressKey(const std::string& key, Source source) {
    if (hold(keysHeld_, key, source)) keysPressedSinceFrame_.insert(key);
}

void Input::releaseKey(const std::string& key, Source source) { letGo(keysHeld_, key, source); }

void Input::releaseSource(Source source) {
    // Names are gathered first because releasing can erase the map entry a loop stands on.
    std::vector<std::string> buttons, keys;
    for (auto& [name, holders] : buttonsHeld_)
        if (holders.count(source)) buttons.push_back(name);
    for (auto& [name, holders] : keysHeld_)
        if (holders.count(source)) keys.push_back(name);
    for (auto& name : buttons) releaseButton(name, source);
    for (auto& name : keys) releaseKey(name, source);
}

void Input::releaseButtonForAllSources(const std::string& name) {
    // Former holders that release later find no hold of theirs, so no second "up" is noted.
    if (buttonsHeld_.erase(name)) buttonsReleasedSinceFrame_.insert(name);
}

namespace {

const Input::PointerEvent* lastOf(const std::vector<Input::PointerEvent>& events, Input::PointerEvent::Kind kind) {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

// The press or release `held` makes of a pointer or finger that was `wasHeld`, if any.
void record(std::vector<Input::PointerEvent>& events, bool wasHeld, bool held, Vec2 at) {
    if (held != wasHeld) events.push_back({held ? Input::PointerEvent::Down : Input::PointerEvent::Up, at});
}

// Taken away: a press not yet seen by a frame never happened; a hold seen by one ends in a loss.
void takeAway(std::vector<Input::PointerEvent>& events, bool& held, Vec2 at) {
    if (!held) return;
    held = false;
    if (!events.empty() && events.back().kind == Input::PointerEvent::Down)
        events.pop_back();
    else
        events.push_back({Input::PointerEvent::Cancel, at});
}

}  // namespace

bool Input::pointerPressedSinceFrame() const { return lastOf(pointerEvents_, PointerEvent::Down) != nullptr; }
bool Input::pointerReleasedSinceFrame() const { return lastOf(pointerEvents_, PointerEvent::Up) != nullptr; }

void Input::setPointer(Vec2 position, bool held) {
    pointer_ = position;
    record(pointerEvents_, pointerHeld_, held, position);
    pointerHeld_ = held;
}

void Input::setTouch(FingerId id, Vec2 position, bool held) {
    auto it = touches_.find(id);
    if (it == touches_.end()) {
        if (!held) return;  // a finger lifted that never went down here (it went down as the pointer)
        it = touches_.emplace(id, Touch{id, position, false, {}}).first;
    }
    Touch& t = it->second;
    record(t.events, t.held, held, position);
    t.position = position;
    t.held = held;
}

void Input::cancelPointer() {
    // each finger stays listed, not held, until the latch, with what it did before the loss
    takeAway(pointerEvents_, pointerHeld_, pointer_);
    for (auto& [id, t] : touches_) takeAway(t.events, t.held, t.position);
}

}  // namespace sky
