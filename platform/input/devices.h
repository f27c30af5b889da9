// Keyboard and gamepad onto the virtual names the game reads, so it never knows which device
// moved. Which keys and pad controls feed which names is data: assets/input/controls.json
// (arrows or WASD for the stick "H"/"V", R/F or PageUp/PageDown for the throttle lever
// "Vertical", Space for the brake "Fire1"; a pad's left stick, triggers, A brake, B back).
// Every key also reaches Input under its own name. Axes are written only when a device changes
// them, so the on-screen controls and these devices take turns without fighting. The stick's keys
// ramp (rampIn/rampOut seconds from the control scheme): a tap banks a little, a key held builds
// to full deflection, and the stick returns to centre as smoothly once it is let go.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/service.h"

namespace sky {

class Input;

enum class PadAxis { LeftX, LeftY, LeftTrigger, RightTrigger };
enum class PadButton { A, B, Start, Y, X };

struct ControlScheme {
    struct KeyAxis {
        std::string axis;
        std::vector<std::string> positive, negative;  // key names
        // Seconds from centre to full deflection while a key is held, and from full back to
        // centre once none is; 0 jumps at once (the throttle keys, a rate already).
        float rampIn = 0, rampOut = 0;
        bool ramped() const { return rampIn > 0 || rampOut > 0; }
    };
    struct KeyButton {
        std::string key, button;
    };
    // A pad axis: the positive control minus the negative one (sticks as they read, y down).
    struct PadAxisRule {
        std::string axis;
        std::optional<PadAxis> positive, negative;
    };
    // A pad button holds a virtual button, a key, or both.
    struct PadButtonRule {
        PadButton pad = PadButton::A;
        std::string button, key;
    };
    std::vector<KeyAxis> keyAxes;
    std::vector<KeyButton> keyButtons;
    std::vector<PadAxisRule> padAxes;
    std::vector<PadButtonRule> padButtons;
};

// The scheme in `json`; nullopt with `error` naming the entry at fault.
std::optional<ControlScheme> parseControlScheme(const std::string& json, std::string& error);
// assets/input/controls.json; a missing or broken file logs one error and maps nothing (the
// on-screen controls still fly).
ControlScheme loadControlScheme(const std::filesystem::path& assetsDir);

class KeyboardMapper {
public:
    KeyboardMapper(Input& input, ControlScheme scheme);
    // `key` is a lower-case key name ("left", "w", "space", "pageup", "escape", "return", ...).
    void key(const std::string& key, bool down);
    // Once a frame, before the frame reads its input: ramped axes move `seconds` further. A key
    // that went down and up since the last tick nudges the stick by kTapSeconds of its ramp,
    // whatever the frame rate, on the first tick that can move it. An axis another device has
    // moved since the keyboard last wrote it is that device's: a key held takes it on from
    // where it is, and a keyboard at rest leaves it alone until a key of it goes down or up.
    void tick(float seconds);
    // The window lost focus: every held key lets go, and ramped axes centre at once (no ticks
    // come while the window is in the background).
    void releaseAll();

    // The longest step one tick takes, so a stalled frame does not throw the stick over.
    static constexpr float kMaxTick = 0.1f;
    static constexpr float kTapSeconds = 1.0f / 60;

private:
    // -1, 0 or 1 from the keys held (and with `withTaps`, those tapped since the last tick)
    float direction(const ControlScheme::KeyAxis& axis, bool withTaps) const;
    void updateAxes(const std::string& key);
    Input& input_;
    ControlScheme scheme_;
    int source_;  // the keyboard's holds in Input, apart from pads and on-screen buttons
    std::set<std::string> held_;
    std::set<std::string> tapped_;  // went down since the last tick (kept until it nudged)
    // by keyAxes index, for the ramped axes
    std::vector<float> ramp_;      // where the keyboard has taken it, the value it last wrote
    std::vector<char> owned_;      // its last write still stands: nobody else moved the axis
    std::vector<char> changed_;    // a key of it went down or up since the last tick
};

// Every pad by its instance id; the axes follow whichever pad is pushed furthest, so a pad
// unplugged or resting leaves another's stick in charge.
class GamepadMapper {
public:
    GamepadMapper(Input& input, ControlScheme scheme) : input_(input), scheme_(std::move(scheme)) {}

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
        float axes[4] = {0, 0, 0, 0};  // by PadAxis
        int source = 0;
    };
    Pad& pad(int id);
    void refresh();
    void write(const std::string& name, float value);
    Input& input_;
    ControlScheme scheme_;
    std::map<int, Pad> pads_;
    bool suspended_ = false;
    std::map<std::string, float> written_;
};

// The keyboard and the pads of the window build, read at the frame's input step: the host feeds
// them events as they come, and each frame ticks the keyboard's ramp by the frame's unscaled
// time, capped as the clock caps a stalled frame.
class InputDevices : public Service {
public:
    explicit InputDevices(Engine& engine);
    int order() const override { return int(ServiceOrder::HostEvents); }
    void readInput() override;
    KeyboardMapper& keyboard() { return keyboard_; }
    GamepadMapper& gamepad() { return gamepad_; }
    // The game went to the background (hidden, minimised): keys and pads held then are let go,
    // and the pointer is cancelled, not lifted, so what it held does not click on return.
    void setBackground(bool background);

private:
    InputDevices(Engine& engine, const ControlScheme& scheme);  // the scheme loaded once, for both
    KeyboardMapper keyboard_;
    GamepadMapper gamepad_;
};

}  // namespace sky
