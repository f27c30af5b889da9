// Virtual input: named axes and buttons, keys, the pointer. Every device (on-screen controls,
// keyboard, gamepad, the runner's script) feeds these names; game code reads only these.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/service.h"

namespace sky {

class Input : public Service {
public:
    explicit Input(Engine& engine) : Service(engine) {}
    int order() const override { return int(ServiceOrder::Input); }  // before other readers of the frame's input
    void readInput() override;                   // latches this frame's "went down" state

    // Axes, -1..1 (unknown axes read 0).
    float getAxis(const std::string& name) const;
    void setAxis(const std::string& name, float value);

    // Who holds a button or key: each device (keyboard, every pad, every on-screen button)
    // holds on its own, so one letting go never lifts another's hold.
    using Source = int;
    static constexpr Source kDefaultSource = 0;  // callers that name no source
    Source newSource() { return ++lastSource_; }

    // Buttons: held while any source holds them; went down when the first source pressed, up
    // when the last let go.
    bool getButton(const std::string& name) const;
    bool getButtonDown(const std::string& name) const;
    bool getButtonUp(const std::string& name) const;
    void pressButton(const std::string& name) { pressButton(name, kDefaultSource); }
    void releaseButton(const std::string& name) { releaseButton(name, kDefaultSource); }
    void pressButton(const std::string& name, Source source);
    void releaseButton(const std::string& name, Source source);

    // Keys by name ("escape", "space", "g", ...): held and went down this frame, by source too.
    bool getKey(const std::string& key) const;
    bool getKeyDown(const std::string& key) const;
    void pressKey(const std::string& key) { pressKey(key, kDefaultSource); }
    void releaseKey(const std::string& key) { releaseKey(key, kDefaultSource); }
    void pressKey(const std::string& key, Source source);
    void releaseKey(const std::string& key, Source source);

    // Every button and key `source` holds lets go (a device unplugged).
    void releaseSource(Source source);
    // Every source holding the button lets go of it: one "went up", as after the last release.
    void releaseButtonForAllSources(const std::string& name);

    // Primary pointer (mouse or first touch), in screen pixels, origin bottom left.
    Vec2 pointerPosition() const { return pointer_; }
    bool pointerHeld() const { return pointerHeld_; }
    bool pointerDown() const { return pointerDownFrame_; }  // went down this frame
    bool pointerUp() const { return pointerUpFrame_; }      // went up this frame
    // What the pointer did since the last latch, in order, for the readers before it: each press,
    // release and loss with where it happened, so a quick click (or two, or a click then a new
    // press) between two frames is seen as it happened.
    struct PointerEvent {
        enum Kind { Down, Up, Cancel } kind = Down;
        Vec2 at{0, 0};
    };
    const std::vector<PointerEvent>& pointerEventsSinceFrame() const { return pointerEvents_; }
    bool pointerPressedSinceFrame() const;
    bool pointerReleasedSinceFrame() const;
    void setPointer(Vec2 position, bool held);
    // The pointer was taken away (focus lost, minimised) rather than lifted: it is no longer
    // held, and nothing it was pressing may act on it as a release. What it and the fingers did
    // before stays recorded: a click completed just before still counts.
    void cancelPointer();
    // The mouse wheel, in notches (positive away from the user): added up between frames, read
    // as this frame's turn.
    void scrollWheel(float notches) { wheelSinceFrame_ += notches; }
    float wheel() const { return wheelFrame_; }

    // Fingers besides the primary pointer (a second thumb on the throttle while the first holds
    // the stick), by the platform's finger id. A lifted finger stays listed, not held, until
    // the frame latches, so a tap between two frames is still seen going down and up; a finger
    // lifted and put down again under the same id before the latch is seen doing both.
    using FingerId = long long;
    struct Touch {
        FingerId id = 0;
        Vec2 position{0, 0};
        bool held = false;
        std::vector<PointerEvent> events;  // since the last latch, in order
    };
    void setTouch(FingerId id, Vec2 position, bool held);
    const std::map<FingerId, Touch>& touches() const { return touches_; }

private:
    std::map<std::string, float> axes_;
    std::map<std::string, std::set<Source>> buttonsHeld_, keysHeld_;  // no entry: nobody holds it
    std::set<std::string> buttonsPressedSinceFrame_, buttonsReleasedSinceFrame_;
    std::set<std::string> buttonsDown_, buttonsUp_;
    std::set<std::string> keysPressedSinceFrame_, keysDown_;
    Source lastSource_ = kDefaultSource;
    Vec2 pointer_{0, 0};
    bool pointerHeld_ = false;
    std::vector<PointerEvent> pointerEvents_;
    bool pointerDownFrame_ = false, pointerUpFrame_ = false;
    float wheelSinceFrame_ = 0, wheelFrame_ = 0;
    std::map<FingerId, Touch> touches_;
};

}  // namespace sky
