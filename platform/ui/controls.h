// On-screen flight controls that feed the virtual-input service: the stick, the throttle lever
// and the brake button. The pointer router (ui/pointer.h) moves them; game code reads only Input.
#pragma once

#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace sky {

// A thumb stick: the offset of the finger from the rect's centre, as a fraction of half its
// size, clamped to the unit circle. Inside the dead zone it reads 0; on release it recentres.
class Joystick : public Component {
public:
    std::string horizontalAxis = "H";
    std::string verticalAxis = "V";
    float deadZone = 0.1f;  // fraction of full deflection

    Vec2 value() const { return value_; }
    bool held() const { return held_; }
    // Where the knob is drawn: the axes as they read, so keys and pads move it too.
    Vec2 shown() const;
    // `offset` in -1..1 on each axis, before clamping and dead zone.
    void drag(Vec2 offset);
    void release();

    void onDisable() override;

private:
    void write(Vec2 v);
    Vec2 value_{0, 0};
    bool held_ = false;
};

// A spring-loaded lever: up opens the throttle at a rate, down closes it; centred on release.
class ThrottleLever : public Component {
public:
    std::string axis = "Vertical";

    float value() const { return value_; }
    bool held() const { return held_; }
    // Where the handle is drawn: the axis as it reads, so the throttle keys and a pad's
    // triggers move it on screen as the finger does.
    float shown() const;
    void drag(float offset);  // -1..1 along the lever
    void release();

    void onDisable() override;

private:
    float value_ = 0;
    bool held_ = false;
};

// Holds a virtual button while the finger is on it.
class InputButton : public Component {
public:
    std::string button = "Fire1";

    bool held() const { return held_; }
    void press();
    void release();

    void onDisable() override;

private:
    bool held_ = false;
    int source_ = 0;        // this button's own hold in Input, apart from keys and pads
    std::string pressed_;   // the name it holds, should `button` change meanwhile
};

}  // namespace sky
