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

KeyboardMapper::KeyboardMapper(Input& input) : input_(input), source_(input.newSource()) {}

void KeyboardMapper::key(const std::string& key, bool down) {
    bool was = held_.count(key) > 0;
    if (down == was) return;  // key repeat
    if (down) {
        held_.insert(key);
        input_.pressKey(key, source_);
    } else {
        held_.erase(key);
        input_.releaseKey(key, source_);
    }
    if (key == "space") down ? input_.pressButton("Fire1", source_) : input_.releaseButton("Fire1", source_);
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
    float before = it == written_.end() ? 0.0f : it->second;  // never written: left to others
    if (std::abs(before - value) < 1e-4f) return;
    written_[name] = value;
    input_.setAxis(name, value);
}

GamepadMapper::Pad& GamepadMapper::pad(int id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) {
        it = pads_.emplace(id, Pad{}).first;
        it->second.source = input_.newSource();
    }
    return it->second;
}

void GamepadMapper::refresh() {
    if (suspended_) return;
    float h = 0, v = 0, lever = 0;
    auto furthest = [](float& best, float value) {
        if (std::abs(value) > std::abs(best)) best = value;
    };
    for (auto& [id, p] : pads_) {
        furthest(h, shape(p.leftX));
        furthest(v, shape(-p.leftY));  // pads report y down
        furthest(lever, shape(p.rightTrigger - p.leftTrigger));
    }
    write("H", h);
    write("V", v);
    write("Vertical", lever);
}

void GamepadMapper::axis(int id, PadAxis axis, float value) {
    if (!std::isfinite(value)) return;
    Pad& p = pad(id);
    switch (axis) {
    case PadAxis::LeftX: p.leftX = value; break;
    case PadAxis::LeftY: p.leftY = value; break;
    case PadAxis::LeftTrigger: p.leftTrigger = std::clamp(value, 0.0f, 1.0f); break;
    case PadAxis::RightTrigger: p.rightTrigger = std::clamp(value, 0.0f, 1.0f); break;
    }
    refresh();
}

void GamepadMapper::button(int id, PadButton button, bool down) {
    if (suspended_ && down) return;
    int source = pad(id).source;
    switch (button) {
    case PadButton::A: down ? input_.pressButton("Fire1", source) : input_.releaseButton("Fire1", source); break;
    case PadButton::B: down ? input_.pressKey("escape", source) : input_.releaseKey("escape", source); break;
    case PadButton::Start: down ? input_.pressKey("p", source) : input_.releaseKey("p", source); break;
    }
}

void GamepadMapper::disconnected(int id) {
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    input_.releaseSource(it->second.source);
    pads_.erase(it);
    refresh();
}

void GamepadMapper::suspend() {
    if (suspended_) return;
    for (auto& [id, p] : pads_) input_.releaseSource(p.source);
    for (const char* name : {"H", "V", "Vertical"}) write(name, 0);
    suspended_ = true;
}

void GamepadMapper::resume() {
    if (!suspended_) return;
    suspended_ = false;
    refresh();
}

}  // namespace sky
