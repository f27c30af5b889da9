/*
 * Turns finger offsets into axis values and button holds in the Input service. A drag marks its
 * control held and writes the axes; release zeroes them, and disabling takes the same path, so a
 * control disabled mid-drag does not leave its axis deflected. The drawn position is read back
 * from Input, not from the stored value.
 */
#include "platform/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/input/input.h"

namespace sky {

void Joystick::write(Vec2 v) {
    value_ = v;
    Input& input = engine().service<Input>();
    input.setAxis(horizontalAxis, v.x);
    input.setAxis(verticalAxis, v.y);
}

void Joystick::drag(Vec2 offset) {
    held_ = true;
    float length = glm::length(offset);
    if (length > 1) offset /= length, length = 1;
    // Returning here also keeps a centred finger, length 0, from reaching the division by length
    // below.
    if (length <= deadZone) {
        write(Vec2(0, 0));
        return;
    }
    // rescale past the dead zone so the stick still reaches full deflection
    float scaled = (length - deadZone) / std::max(1e-6f, 1 - deadZone);
    // With deadZone 0.1, an offset of (0.55, 0) gives scaled 0.45 / 0.9 = 0.5, so v is (0.5, 0).
    Vec2 v = offset / length * scaled;
    // a full sideways push reads exactly 1, not 0.9999
    v.x = std::clamp(std::round(v.x * 1e5f) / 1e5f, -1.0f, 1.0f);
    v.y = std::clamp(std::round(v.y * 1e5f) / 1e5f, -1.0f, 1.0f);
    write(v);
}

Vec2 Joystick::shown() const {
    Input& input = engine().service<Input>();
    Vec2 v(input.getAxis(horizontalAxis), input.getAxis(verticalAxis));
    float length = glm::length(v);
    return length > 1 ? v / length : v;  // two keys at once: on the rim, not past it
}

void Joystick::release() {
    // An idle stick writes nothing, so disabling it leaves the axes as they are.
    if (!held_ && value_ == Vec2(0, 0)) return;
    held_ = false;
    write(Vec2(0, 0));
}

void Joystick::onDisable() { release(); }

void ThrottleLever::drag(float offset) {
    held_ = true;
    value_ = std::clamp(offset, -1.0f, 1.0f);
    engine().service<Input>().setAxis(axis, value_);
}

float ThrottleLever::shown() const { return engine().service<Input>().getAxis(axis); }

void ThrottleLever::release() {
    if (!held_ && value_ == 0) return;
    held_ = false;
    value_ = 0;
    engine().service<Input>().setAxis(axis, 0);
}

void ThrottleLever::onDisable() { release(); }

void InputButton::press() {
    if (held_) return;
    held_ = true;
    Input& input = engine().service<Input>();
    // Taken on the first press and reused by later ones; 0 means none yet.
    if (!source_) source_ = input.newSource();
    pressed_ = button;
    input.pressButton(pressed_, source_);
}

void InputButton::release() {
    if (!held_) return;
    held_ = false;
    engine().service<Input>().releaseButton(pressed_, source_);
}

void InputButton::onDisable() { release(); }

}  // namespace sky
