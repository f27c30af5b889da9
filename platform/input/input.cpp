#include "platform/input/input.h"

#include <algorithm>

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
}

float Input::getAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
}

void Input::setAxis(const std::string& name, float value) { axes_[name] = std::clamp(value, -1.0f, 1.0f); }

bool Input::getButton(const std::string& name) const { return buttonsHeld_.count(name) > 0; }
bool Input::getButtonDown(const std::string& name) const { return buttonsDown_.count(name) > 0; }
bool Input::getButtonUp(const std::string& name) const { return buttonsUp_.count(name) > 0; }

void Input::pressButton(const std::string& name) {
    if (buttonsHeld_.insert(name).second) buttonsPressedSinceFrame_.insert(name);
}

void Input::releaseButton(const std::string& name) {
    if (buttonsHeld_.erase(name)) buttonsReleasedSinceFrame_.insert(name);
}

bool Input::getKey(const std::string& key) const { return keysHeld_.count(key) > 0; }
bool Input::getKeyDown(const std::string& key) const { return keysDown_.count(key) > 0; }

void Input::pressKey(const std::string& key) {
    if (keysHeld_.insert(key).second) keysPressedSinceFrame_.insert(key);
}

void Input::releaseKey(const std::string& key) { keysHeld_.erase(key); }

void Input::setPointer(Vec2 position, bool held) {
    pointer_ = position;
    if (held && !pointerHeld_) pointerPressedSinceFrame_ = true;
    if (!held && pointerHeld_) pointerReleasedSinceFrame_ = true;
    pointerHeld_ = held;
}

}  // namespace sky
