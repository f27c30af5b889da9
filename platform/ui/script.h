// A timeline of input actions, read from a JSON list and applied at unscaled times:
//   {"at":1.5,"press":"/Canvas/Play"}               click a button by object path
//   {"at":2,"axis":"Vertical","value":1}            set a virtual axis
//   {"at":2,"button":"Fire1","down":true}           hold or release a virtual button
//   {"at":3,"key":"escape"}                         a key goes down (and up the next frame)
//   {"at":4,"dropdown":"/Gate/Month","value":3}     choose a dropdown option
//   {"at":5,"pointer":[640,360],"held":true}        move the pointer, pressed or not
// Used by the runner's --script, in headless and window runs alike.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/registry.h"
#include "platform/core/service.h"

namespace sky {

struct ScriptAction {
    double at = 0;
    enum class Kind { Press, Axis, Button, Key, Dropdown, Pointer } kind = Kind::Press;
    std::string target;  // path, axis, button or key name
    float value = 0;   // an axis
    int option = 0;    // a dropdown
    bool down = true;
    Vec2 pointer{0, 0};
};

// Parses a script; throws std::runtime_error naming the entry and field that is wrong. A
// recording may open with { "frameDt": S }, the frame length it was made at; scripts without it
// read as before.
std::vector<ScriptAction> parseInputScript(const Json& script);
std::vector<ScriptAction> loadInputScript(const std::filesystem::path& file, std::optional<double>* frameDt = nullptr);
// That opening frame length, if the script has one (the script as parseInputScript accepts it).
std::optional<double> inputScriptFrameDt(const Json& script);

class InputScript : public Service {
public:
    explicit InputScript(Engine& engine);
    int order() const override { return int(ServiceOrder::InputScript); }  // before Input latches the frame's presses
    void readInput() override;
    void beforeUpdate() override;  // clicks, once the frame's start() calls have run

    void setActions(std::vector<ScriptAction> actions);
    bool finished() const { return next_ >= actions_.size(); }

private:
    void apply(const ScriptAction& action);

    std::vector<ScriptAction> actions_;
    size_t next_ = 0;
    std::vector<std::string> keysToRelease_;
    std::vector<ScriptAction> clicksDue_;  // presses and dropdown choices of this frame
};

}  // namespace sky
