// Virtual input: named axes and buttons, keys, the pointer. Every device (on-screen controls,
// keyboard, gamepad, the runner's script) feeds these names; game code reads only these.
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/core/math.h"
#include "platform/core/service.h"

namespace sky {

class Input : public Service {
public:
    explicit Input(Engine& engine) : Service(engine) {}
    int order() const override { return -100; }  // before other readers of the frame's input
    void readInput() override;                   // latches this frame's "went down" state

    // Axes, -1..1 (unknown axes read 0).
    float getAxis(const std::string& name) const;
    void setAxis(const std::string& name, float value);

    // Buttons: held, and went down / up this frame.
    bool getButton(const std::string& name) const;
    bool getButtonDown(const std::string& name) const;
    bool getButtonUp(const std::string& name) const;
    void pressButton(const std::string& name);
    void releaseButton(const std::string& name);

    // Keys by name ("escape", "space", "g", ...): held and went down this frame.
    bool getKey(const std::string& key) const;
    bool getKeyDown(const std::string& key) const;
    void pressKey(const std::string& key);
    void releaseKey(const std::string& key);

    // Primary pointer (mouse or first touch), in screen pixels, origin bottom left.
    Vec2 pointerPosition() const { return pointer_; }
    bool pointerHeld() const { return pointerHeld_; }
    bool pointerDown() const { return pointerDownFrame_; }  // went down this frame
    bool pointerUp() const { return pointerUpFrame_; }      // went up this frame
    void setPointer(Vec2 position, bool held);

private:
    std::map<std::string, float> axes_;
    std::set<std::string> buttonsHeld_, buttonsPressedSinceFrame_, buttonsReleasedSinceFrame_;
    std::set<std::string> buttonsDown_, buttonsUp_;
    std::set<std::string> keysHeld_, keysPressedSinceFrame_, keysDown_;
    Vec2 pointer_{0, 0};
    bool pointerHeld_ = false;
    bool pointerPressedSinceFrame_ = false, pointerReleasedSinceFrame_ = false;
    bool pointerDownFrame_ = false, pointerUpFrame_ = false;
};

}  // namespace sky
