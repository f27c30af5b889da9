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
    explicit KeyboardMapper(Input& input);
    // `key` is a lower-case key name ("left", "w", "space", "pageup", "escape", "return", ...).
    void key(const std::string& key, bool down);
    // The window lost focus: every held key lets go.
    void releaseAll();

private:
    void updateAxes(const std::string& key);
    Input& input_;
    int source_;  // the keyboard's holds in Input, apart from pads and on-screen buttons
    std::set<std::string> held_;
};

enum class PadAxis { LeftX, LeftY, LeftTrigger, RightTrigger };
enum class PadButton { A, B, Start };

// Every pad by its instance id; the axes follow whichever pad is pushed furthest, so a pad
// unplugged or resting leaves another's stick in charge.
class GamepadMapper {
public:
    explicit GamepadMapper(Input& input) : input_(input) {}

    static constexpr float kDeadZone = 0.15f;
    static constexpr float kExpo = 0.5f;  // share of the cubic term: small moves stay gentle
    // Dead zone then expo curve on a -1..1 value.
    static float shape(float raw);

    // `value` in -1..1 (sticks, y down as the pad reports it) or 0..1 (triggers).
    void axis(int pad, PadAxis axis, float value);
    void button(int pad, PadButton button, bool down);
    void disconnected(int pad);
    // The first pad's, for a single pad.
    void axis(PadAxis a, float value) { axis(0, a, value); }
    void button(PadButton b, bool down) { button(0, b, down); }
    void disconnected() { disconnected(0); }

    // The window went to the background: buttons let go and the axes read 0, but where each
    // stick and trigger rests is kept, for resume() to write back.
    void suspend();
    void resume();

private:
    struct Pad {
        float leftX = 0, leftY = 0, leftTrigger = 0, rightTrigger = 0;
        int source = 0;
    };
    Pad& pad(int id);
    void refresh();
    void write(const std::string& name, float value);
    Input& input_;
    std::map<int, Pad> pads_;
    bool suspended_ = false;
    std::map<std::string, float> written_;
};

}  // namespace sky
