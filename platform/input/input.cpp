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
    pointerDownFrame_ = pointerPressedSinceFrame_;
    pointerUpFrame_ = pointerReleasedSinceFrame_;
    pointerPressedSinceFrame_ = pointerReleasedSinceFrame_ = false;
    pointerCancelPending_ = false;
    wheelFrame_ = wheelSinceFrame_;
    wheelSinceFrame_ = 0;
    // the UI has seen this frame's fingers: lifted ones are gone, the others no longer new
    for (auto it = touches_.begin(); it != touches_.end();) {
        if (!it->second.held) {
            it = touches_.erase(it);
        } else {
            it->second.pressedSinceFrame = it->second.releasedSinceFrame = false;
            ++it;
        }
    }
}

float Input::getAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

void Input::setAxis(const std::string& name, float value) { axes_[name] = std::clamp(value, -1.0f, 1.0f); }

namespace {

// true when this was the first hold of `name`
bool hold(std::map<std::string, std::set<Input::Source>>& held, const std::string& name, Input::Source source) {
    auto& holders = held[name];
    bool first = holders.empty();
    holders.insert(source);
    return first;
}

// true when this was the last hold of `name`
bool letGo(std::map<std::string, std::set<Input::Source>>& held, const std::string& name, Input::Source source) {
    auto it = held.find(name);
    if (it == held.end() || !it->second.erase(source) || !it->second.empty()) return false;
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
    std::vector<std::string> buttons, keys;
    for (auto& [name, holders] : buttonsHeld_)
        if (holders.count(source)) buttons.push_back(name);
    for (auto& [name, holders] : keysHeld_)
        if (holders.count(source)) keys.push_back(name);
    for (auto& name : buttons) releaseButton(name, source);
    for (auto& name : keys) releaseKey(name, source);
}

void Input::releaseButtonForAllSources(const std::string& name) {
    if (buttonsHeld_.erase(name)) buttonsReleasedSinceFrame_.insert(name);
}

void Input::setPointer(Vec2 position, bool held) {
    pointer_ = position;
    if (held && !pointerHeld_) {
        pointerPressedSinceFrame_ = true;
        pointerPressedAt_ = position;
    }
    if (!held && pointerHeld_) {
        pointerReleasedSinceFrame_ = true;
        pointerReleasedAt_ = position;
    }
    pointerHeld_ = held;
}

void Input::setTouch(FingerId id, Vec2 position, bool held) {
    auto it = touches_.find(id);
    if (it == touches_.end()) {
        if (!held) return;  // a finger lifted that never went down here (it went down as the pointer)
        it = touches_.emplace(id, Touch{id, position}).first;
    }
    Touch& t = it->second;
    if (held && !t.held) {
        t.pressedSinceFrame = true;
        t.pressedAt = position;
    }
    if (!held && t.held) {
        t.releasedSinceFrame = true;
        t.releasedAt = position;
    }
    t.position = position;
    t.held = held;
}

void Input::cancelPointer() {
    bool fingers = !touches_.empty();
    touches_.clear();  // taken away too; the UI hears of it through the pending cancel
    if (!pointerHeld_ && !pointerPressedSinceFrame_ && !fingers) return;
    pointerHeld_ = false;
    pointerPressedSinceFrame_ = false;  // a press and its loss in one frame never happened
    pointerCancelPending_ = true;
}

}  // namespace sky
