/*
 * Collects presses, releases and pointer changes as they arrive and hands them to readers one
 * frame at a time. Device calls change the held state at once and note the edges in the
 * "SinceFrame" members; readInput() then moves those into the members that the per-frame queries
 * read. Holds are kept as a set of sources per name, and an edge is noted only when that set gains
 * its first source or loses its last.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <vector>

namespace sky {

void Input::readInput() {
    // What happened since the last frame becomes this frame's "went down / up".
    buttonsDown_ = std::move(buttonsPressedSinceFrame_);
    buttonsUp_ = std::move(buttonsReleasedSinceFrame_);
    // A moved-from set is valid but its contents are unspecified, so it is cleared before
    // collecting again.
    buttonsPressedSinceFrame_.clear();
    buttonsReleasedSinceFrame_.clear();
    keysDown_ = std::move(keysPressedSinceFrame_);
    keysPressedSinceFrame_.clear();
    pointerDownFrame_ = pointerPressedSinceFrame_;
    pointerUpFrame_ = pointerReleasedSinceFrame_;
    pointerPressedSinceFrame_ = pointerReleasedSinceFrame_ = false;
    pointerCancelPending_ = false;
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

void Input::setPointer(Vec2 position, bool held) {
    pointer_ = position;
    if (held && !pointerHeld_) pointerPressedSinceFrame_ = true;
    if (!held && pointerHeld_) pointerReleasedSinceFrame_ = true;
    pointerHeld_ = held;
}

void Input::cancelPointer() {
    if (!pointerHeld_ && !pointerPressedSinceFrame_) return;
    // Cleared directly instead of through setPointer(), which would note a release.
    pointerHeld_ = false;
    pointerPressedSinceFrame_ = false;  // a press and its loss in one frame never happened
    pointerCancelPending_ = true;
}

}  // namespace sky
