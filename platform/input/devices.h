// Keyboard and gamepad onto the virtual names the game reads, so it never knows which device
// moved: arrows or WASD for the stick ("H", "V"), R/F or PageUp/PageDown for the throttle lever
// ("Vertical"), Space for the brake ("Fire1"), Escape as the back key; a gamepad's left stick,
// triggers, A (brake) and B (back). Axes are written only when a device changes them, so the
// on-screen controls and these devices take turns without fighting.
#pragma once

#include <map>
#include <set>
#include <string>

namespace sky {

class Input;

class KeyboardMapper {
public:
    explicit KeyboardMapper(Input& input) : input_(input) {}
    // `key` is a lower-case key name ("left", "w", "space", "pageup", "escape", "return", ...).
    void key(const std::string& key, bool down);
    // The window lost focus: every held key lets go.
    void releaseAll();

private:
    void updateAxes(const std::string& key);
    Input& input_;
    std::set<std::string> held_;
};

enum class PadAxis { LeftX, LeftY, LeftTrigger, RightTrigger };
enum class PadButton { A, B, Start };

class GamepadMapper {
public:
    explicit GamepadMapper(Input& input) : input_(input) {}

    static constexpr float kDeadZone = 0.15f;
    static constexpr float kExpo = 0.5f;  // share of the cubic term: small moves stay gentle
    // Dead zone then expo curve on a -1..1 value.
    static float shape(float raw);

    // `value` in -1..1 (sticks, y down as the pad reports it) or 0..1 (triggers).
    void axis(PadAxis axis, float value);
    void button(PadButton button, bool down);
    void disconnected();

private:
    void write(const std::string& name, float value);
    Input& input_;
    float leftX_ = 0, leftY_ = 0, leftTrigger_ = 0, rightTrigger_ = 0;
    std::map<std::string, float> written_;
};

}  // namespace sky
