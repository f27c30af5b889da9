#include "platform/input/devices.h"

#include <algorithm>
#include <cmath>

#include "platform/input/input.h"

namespace sky {

namespace {

bool oneOf(const std::string& k, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (k == n) return true;
    return false;
}

const std::initializer_list<const char*> kLeft = {"left", "a"}, kRight = {"right", "d"}, kUp = {"up", "w"},
                                         kDown = {"down", "s"}, kOpen = {"r", "pageup"}, kClose = {"f", "pagedown"};

}  // namespace

void KeyboardMapper::key(const std::string& key, bool down) {
    bool was = held_.count(key) > 0;
    if (down == was) return;  // key repeat
    if (down) {
        held_.insert(key);
        input_.pressKey(key);
    } else {
        held_.erase(key);
        input_.releaseKey(key);
    }
    if (key == "space") down ? input_.pressButton("Fire1") : input_.releaseButton("Fire1");
    updateAxes(key);
}

void KeyboardMapper::updateAxes(const std::string& key) {
    auto any = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (held_.count(n)) return 1.0f;
        return 0.0f;
    };
    if (oneOf(key, kLeft) || oneOf(key, kRight)) input_.setAxis("H", any(kRight) - any(kLeft));
    if (oneOf(key, kUp) || oneOf(key, kDown)) input_.setAxis("V", any(kUp) - any(kDown));
    if (oneOf(key, kOpen) || oneOf(key, kClose)) input_.setAxis("Vertical", any(kOpen) - any(kClose));
}

void KeyboardMapper::releaseAll() {
    auto keys = held_;
    for (const std::string& k : keys) key(k, false);
}

float GamepadMapper::shape(float raw) {
    float a = std::min(std::abs(raw), 1.0f);
    if (a <= kDeadZone) return 0;
    float t = (a - kDeadZone) / (1 - kDeadZone);
    float curved = (1 - kExpo) * t + kExpo * t * t * t;
    return std::copysign(curved, raw);
}

void GamepadMapper::write(const std::string& name, float value) {
    auto it = written_.find(name);
    if (it != written_.end() && std::abs(it->second - value) < 1e-4f) return;
    written_[name] = value;
    input_.setAxis(name, value);
}

void GamepadMapper::axis(PadAxis axis, float value) {
    switch (axis) {
    case PadAxis::LeftX: leftX_ = value; write("H", shape(leftX_)); break;
    case PadAxis::LeftY: leftY_ = value; write("V", shape(-leftY_)); break;  // pads report y down
    case PadAxis::LeftTrigger: leftTrigger_ = std::clamp(value, 0.0f, 1.0f); break;
    case PadAxis::RightTrigger: rightTrigger_ = std::clamp(value, 0.0f, 1.0f); break;
    }
    if (axis == PadAxis::LeftTrigger || axis == PadAxis::RightTrigger)
        write("Vertical", shape(rightTrigger_ - leftTrigger_));
}

void GamepadMapper::button(PadButton button, bool down) {
    switch (button) {
    case PadButton::A: down ? input_.pressButton("Fire1") : input_.releaseButton("Fire1"); break;
    case PadButton::B: down ? input_.pressKey("escape") : input_.releaseKey("escape"); break;
    case PadButton::Start: down ? input_.pressKey("p") : input_.releaseKey("p"); break;
    }
}

void GamepadMapper::disconnected() {
    for (auto& [name, value] : written_)
        if (value != 0) input_.setAxis(name, 0);
    written_.clear();
    leftX_ = leftY_ = leftTrigger_ = rightTrigger_ = 0;
    input_.releaseButton("Fire1");
}

}  // namespace sky
