/*
 * Turns key and gamepad events into named axes and buttons on Input, following rules read from a
 * JSON control scheme. Buttons and unramped key axes reach Input as the event arrives, while
 * ramped key axes only move when readInput ticks the keyboard mapper with the frame's time. Pad
 * axes are worked out again from the stored state of the connected pads whenever one of them
 * moves. Other writers may set the same Input axes, so both mappers remember the value they last
 * wrote and stay quiet while at rest. Going to the background lets go of what is held; coming back
 * restores stick positions but not keys or buttons.
 */
#include "platform/input/devices.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"

#include "platform/input/input.h"

namespace sky {

namespace {

// Matching is exact and case-sensitive; nullopt for an unknown name makes the parser reject the
// whole scheme.
std::optional<PadAxis> padAxisNamed(const std::string& name) {
    if (name == "leftX") return PadAxis::LeftX;
    if (name == "leftY") return PadAxis::LeftY;
    if (name == "leftTrigger") return PadAxis::LeftTrigger;
    if (name == "rightTrigger") return PadAxis::RightTrigger;
    return std::nullopt;
}

std::optional<PadButton> padButtonNamed(const std::string& name) {
    if (name == "a") return PadButton::A;
    if (name == "b") return PadButton::B;
    if (name == "start") return PadButton::Start;
    if (name == "y") return PadButton::Y;
    if (name == "x") return PadButton::X;
    return std::nullopt;
}

bool contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// All or nothing: the first bad entry sets `error` to its place and reason, and no partial scheme
// is returned. Fields the parser does not look up are ignored. Only parseDataFile runs inside the
// try, so everything after it checks a value's type before converting it; a mismatched get would
// throw out of this function.
std::optional<ControlScheme> parseControlScheme(const std::string& text, std::string& error) {
    ControlScheme scheme;
    Json j;
    try {
        j = parseDataFile(text);
    } catch (const std::exception& e) {
        error = std::string("not JSON (") + e.what() + ")";
        return std::nullopt;
    }
    auto fail = [&](const std::string& where, const std::string& why) {
        error = where + ": " + why;
        return std::nullopt;
    };
    // An absent list arrives here as null and counts as empty, so an axis may have keys on one
    // side only. One element that is not a string rejects the list.
    auto strings = [](const Json& v, std::vector<std::string>& out) {
        if (v.is_null()) return true;
        if (!v.is_array()) return false;
        for (const Json& s : v) {
            if (!s.is_string()) return false;
            out.push_back(s.get<std::string>());
        }
        return true;
    };
    // True also when the field is absent, leaving `out` untouched. Callers that require the field
    // therefore test for an empty string afterwards.
    auto text_ = [](const Json& o, const char* field, std::string& out) {
        if (!o.contains(field)) return true;
        if (!o[field].is_string()) return false;
        out = o[field].get<std::string>();
        return true;
    };
    if (!j.is_object()) return fail("the file", "an object with \"keyboard\" and \"gamepad\"");
    const Json keyboard = j.value("keyboard", Json::object()), gamepad = j.value("gamepad", Json::object());
    if (!keyboard.is_object() || !gamepad.is_object()) return fail("the file", "\"keyboard\" and \"gamepad\" are objects");
    // The contains test must come first, because indexing a const Json object with a missing key
    // is undefined behaviour.
    auto list = [](const Json& o, const char* field) { return o.contains(field) ? o[field] : Json::array(); };
    Json lists[4] = {list(keyboard, "axes"), list(keyboard, "buttons"), list(gamepad, "axes"), list(gamepad, "buttons")};
    const char* names[4] = {"keyboard.axes", "keyboard.buttons", "gamepad.axes", "gamepad.buttons"};
    for (int k = 0; k < 4; ++k)
        if (!lists[k].is_array()) return fail(names[k], "a list");
    for (size_t i = 0; i < lists[0].size(); ++i) {
        const Json& e = lists[0][i];
        std::string where = "keyboard.axes[" + std::to_string(i) + "]";
        ControlScheme::KeyAxis a;
        // The is_object test leads the chain so that the field lookups after it never run on a
        // number, string or list.
        if (!e.is_object() || !text_(e, "axis", a.axis) || a.axis.empty()) return fail(where, "needs an \"axis\" name");
        if (!strings(e.value("positive", Json()), a.positive) || !strings(e.value("negative", Json()), a.negative))
            return fail(where, "\"positive\" and \"negative\" are lists of key names");
        for (auto [field, out] : {std::pair{"rampIn", &a.rampIn}, std::pair{"rampOut", &a.rampOut}}) {
            if (!e.contains(field)) continue;
            const Json& v = e[field];
            if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > 60)
                return fail(where, std::string("\"") + field + "\" is seconds, 0 to 60");
            *out = v.get<float>();
        }
        scheme.keyAxes.push_back(std::move(a));
    }
    for (size_t i = 0; i < lists[1].size(); ++i) {
        const Json& e = lists[1][i];
        std::string where = "keyboard.buttons[" + std::to_string(i) + "]";
        ControlScheme::KeyButton b;
        if (!e.is_object() || !text_(e, "key", b.key) || !text_(e, "button", b.button) || b.key.empty() || b.button.empty())
            return fail(where, "needs a \"key\" and a \"button\"");
        scheme.keyButtons.push_back(std::move(b));
    }
    for (size_t i = 0; i < lists[2].size(); ++i) {
        const Json& e = lists[2][i];
        std::string where = "gamepad.axes[" + std::to_string(i) + "]";
        ControlScheme::PadAxisRule a;
        std::string positive, negative;
        if (!e.is_object() || !text_(e, "axis", a.axis) || a.axis.empty()) return fail(where, "needs an \"axis\" name");
        if (!text_(e, "positive", positive) || !text_(e, "negative", negative))
            return fail(where, "\"positive\" and \"negative\" name a stick axis or trigger");
        // The assignment inside the condition stores the parsed control and tests it at once. An
        // empty name skips the lookup and leaves that side unset, which refresh counts as 0.
        if (!positive.empty() && !(a.positive = padAxisNamed(positive))) return fail(where, "no pad control \"" + positive + "\"");
        if (!negative.empty() && !(a.negative = padAxisNamed(negative))) return fail(where, "no pad control \"" + negative + "\"");
        scheme.padAxes.push_back(std::move(a));
    }
    for (size_t i = 0; i < lists[3].size(); ++i) {
        const Json& e = lists[3][i];
        std::string where = "gamepad.buttons[" + std::to_string(i) + "]";
        ControlScheme::PadButtonRule b;
        std::string pad;
        if (!e.is_object() || !text_(e, "pad", pad) || !text_(e, "button", b.button) || !text_(e, "key", b.key))
            return fail(where, "needs a \"pad\" button and a \"button\" or \"key\"");
        auto named = padButtonNamed(pad);
        if (!named) return fail(where, "no pad button \"" + pad + "\" (a, b, start)");
        if (b.button.empty() && b.key.empty()) return fail(where, "needs a \"button\" or a \"key\"");
        b.pad = *named;
        scheme.padButtons.push_back(std::move(b));
    }
    return scheme;
}

// Always hands back a usable scheme: a missing, unreadable or malformed file is logged and gives
// an empty one, so a bad file costs the controls but does not stop startup. Only FileError is
// caught here.
ControlScheme loadControlScheme(const std::filesystem::path& assetsDir) {
    auto path = assetsDir / "input" / "controls.json";
    std::string problem;
    std::optional<ControlScheme> scheme;
    try {
        // A FIFO or device in its place is refused, not waited on.
        std::string text = readDataFile(path);
        std::string error;
        scheme = parseControlScheme(text, error);
        if (!scheme) problem = "broken: " + error;
    } catch (const FileError& e) {
        problem = e.kind() == FileError::Kind::Open ? std::string("missing") : "unreadable: " + std::string(e.what());
    }
    if (!scheme) {
        Log::error("input: the control scheme " + path.string() + " is " + problem + "; keys and pads map nothing");
        return ControlScheme{};
    }
    return *scheme;
}

// The per-axis vectors are parallel to scheme_.keyAxes and share its index. They are sized from
// the member scheme_, since the parameter has been moved from by then; scheme_ must therefore stay
// declared before them in the class.
KeyboardMapper::KeyboardMapper(Input& input, ControlScheme scheme)
    : input_(input),
      scheme_(std::move(scheme)),
      source_(input.newSource()),
      ramp_(scheme_.keyAxes.size(), 0.0f),
      owned_(scheme_.keyAxes.size(), 0),
      changed_(scheme_.keyAxes.size(), 0) {}

void KeyboardMapper::key(const std::string& key, bool down) {
    bool was = held_.count(key) > 0;
    if (down == was) return;  // key repeat
    if (down) {
        held_.insert(key);
        // Remembers the press even if the key comes up again before the next tick, so a quick tap
        // still moves a ramped axis.
        tapped_.insert(key);
        input_.pressKey(key, source_);
    } else {
        held_.erase(key);
        input_.releaseKey(key, source_);
    }
    for (const auto& b : scheme_.keyButtons)
        if (b.key == key) down ? input_.pressButton(b.button, source_) : input_.releaseButton(b.button, source_);
    updateAxes(key);
}

// Gives -1, 0 or 1: several keys on one side count once, and opposite sides cancel, as in 1 - 1 =
// 0. With `withTaps`, keys pressed since they were last consumed count as if still down.
float KeyboardMapper::direction(const ControlScheme::KeyAxis& a, bool withTaps) const {
    auto any = [&](const std::vector<std::string>& keys) {
        for (const std::string& k : keys)
            if (held_.count(k) || (withTaps && tapped_.count(k))) return 1.0f;
        return 0.0f;
    };
    return any(a.positive) - any(a.negative);
}

void KeyboardMapper::updateAxes(const std::string& key) {
    for (size_t i = 0; i < scheme_.keyAxes.size(); ++i) {
        const auto& a = scheme_.keyAxes[i];
        if (!contains(a.positive, key) && !contains(a.negative, key)) continue;
        // A ramped axis is only flagged here, so that tick takes it up even if the key is already
        // released. An unramped one jumps straight to its held direction.
        if (a.ramped()) changed_[i] = 1;
        else input_.setAxis(a.axis, direction(a, false));
    }
}

// Moves each ramped axis by one frame. A non-finite or negative time counts as 0, and kMaxTick
// bounds how far a long frame can carry an axis. `held` ignores waiting taps and `target` includes
// them; the two differing is how a tap is recognised below.
void KeyboardMapper::tick(float seconds) {
    float dt = std::clamp(std::isfinite(seconds) ? seconds : 0.0f, 0.0f, kMaxTick);
    for (size_t i = 0; i < scheme_.keyAxes.size(); ++i) {
        const auto& a = scheme_.keyAxes[i];
        if (!a.ramped()) continue;
        float& value = ramp_[i];
        const float held = direction(a, false), target = direction(a, true);
        // another device moved the axis since the keyboard wrote it: a held key goes on from
        // there, a keyboard at rest leaves it until one of its keys goes down or up
        const float now = input_.getAxis(a.axis);
        if (owned_[i] && std::abs(now - value) > 1e-4f) owned_[i] = 0;
        if (!owned_[i]) {
            if (held == 0 && !changed_[i]) continue;
            value = now;
        }
        const float before = value;
        // back towards centre at the out rate (also on the way across to the other side), then
        // out towards the held side at the in rate; a tap alone moves a fixed step
        float left = dt;
        // With rampOut 0.1, rampIn 0.2 and dt 0.02, a value of 0.1 with the opposite key held
        // needs 0.01 s to reach 0. The remaining 0.01 s then carries it to -0.05 in the same tick.
        // A rampOut of 0 makes `need` 0 and centres at once, so the division below never sees a
        // zero.
        if (value != 0 && target * value <= 0) {
            float need = std::abs(value) * a.rampOut;
            if (need <= left) {
                value = 0;
                left -= need;
            } else {
                value -= std::copysign(left / a.rampOut, value);
                left = 0;
            }
        }
        bool nudged = target == 0 || held != 0;  // no tap waiting on this axis
        // Skipped while the value is still on the far side of centre. A tap then stays unconsumed
        // and is applied in a later tick, once the axis has come back to 0.
        if (target != 0 && target * value >= 0) {
            float in = held != 0 ? left : kTapSeconds;
            if (in > 0) value = a.rampIn > 0 ? std::clamp(value + target * in / a.rampIn, -1.0f, 1.0f) : target;
            nudged = true;
        }
        if (std::abs(value) < 1e-5f) value = 0;  // rounding left over from the ticks, not a deflection
        // Writes on taking the axis over even if the value is unchanged; after that only on
        // change, so an idle axis is not rewritten every frame.
        if (value != before || !owned_[i]) input_.setAxis(a.axis, value);
        owned_[i] = 1;
        if (nudged) {
            changed_[i] = 0;
            for (const std::string& k : a.positive) tapped_.erase(k);
            for (const std::string& k : a.negative) tapped_.erase(k);
        }
    }
    // keys of no ramped axis need no nudge
    for (auto it = tapped_.begin(); it != tapped_.end();) {
        bool ramped = false;
        for (const auto& a : scheme_.keyAxes)
            if (a.ramped() && (contains(a.positive, *it) || contains(a.negative, *it))) ramped = true;
        // Taps still waiting for a ramped axis survive to the next tick. erase returns the
        // following element, which keeps the iteration valid.
        it = ramped ? std::next(it) : tapped_.erase(it);
    }
}

void KeyboardMapper::releaseAll() {
    // Works on a copy because key() erases from held_ while this loop runs. Going through key()
    // also releases the mapped buttons and recentres unramped axes.
    auto keys = held_;
    for (const std::string& k : keys) key(k, false);
    tapped_.clear();
    for (size_t i = 0; i < scheme_.keyAxes.size(); ++i) {
        changed_[i] = 0;
        // centred at once, unless another device has moved the axis since
        const std::string& axis = scheme_.keyAxes[i].axis;
        if (owned_[i] && ramp_[i] != 0 && std::abs(input_.getAxis(axis) - ramp_[i]) <= 1e-4f) input_.setAxis(axis, 0);
        ramp_[i] = 0;
    }
}

InputDevices::InputDevices(Engine& engine) : InputDevices(engine, loadControlScheme(engine.config().assetsDir)) {}

InputDevices::InputDevices(Engine& engine, const ControlScheme& scheme)
    : Service(engine), keyboard_(engine.service<Input>(), scheme), gamepad_(engine.service<Input>(), scheme) {}

// Returning resumes only the gamepads: the keyboard mapper has forgotten its held keys, so a key
// acts again only after a new down event. Both directions may be repeated without harm to the
// mappers.
void InputDevices::setBackground(bool background) {
    if (!background) {
        gamepad_.resume();
        return;
    }
    keyboard_.releaseAll();
    gamepad_.suspend();
    engine().service<Input>().cancelPointer();
}

void InputDevices::readInput() {
    const Clock& clock = engine().clock();
    keyboard_.tick(float(std::min(clock.unscaledDeltaTime, clock.maximumDeltaTime)));
}

float GamepadMapper::shape(float raw) {
    float a = std::min(std::abs(raw), 1.0f);
    if (a <= kDeadZone) return 0;
    float t = (a - kDeadZone) / (1 - kDeadZone);
    float curved = (1 - kExpo) * t + kExpo * t * t * t;
    return std::copysign(curved, raw);
}

// Compares with the last value written, not the last one computed, so slow drift adds up until it
// passes the threshold and is sent.
void GamepadMapper::write(const std::string& name, float value) {
    auto it = written_.find(name);
    float before = it == written_.end() ? 0.0f : it->second;  // never written: left to others
    if (std::abs(before - value) < 1e-4f) return;
    written_[name] = value;
    input_.setAxis(name, value);
}

// Creates a pad's record on its first event. Each pad gets its own Input source, so disconnecting
// one releases only what that pad was holding.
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
    // each axis follows whichever pad is pushed furthest
    for (const auto& rule : scheme_.padAxes) {
        float best = 0;
        for (auto& [id, p] : pads_) {
            // Two controls can form one axis: 0.75 on the positive trigger and 0.25 on the
            // negative one give 0.5. The dead zone applies to this difference, not to each
            // control.
            float raw = (rule.positive ? p.axes[int(*rule.positive)] : 0.0f) - (rule.negative ? p.axes[int(*rule.negative)] : 0.0f);
            float value = shape(raw);
            // The strict comparison keeps the first pad on a tie, and a pad at rest cannot cancel
            // one in use.
            if (std::abs(value) > std::abs(best)) best = value;
        }
        write(rule.axis, best);
    }
}

// The position is stored even while suspended, when refresh does nothing, so resume starts from
// where the stick is then. Triggers are held to 0..1; sticks are limited later, in shape.
void GamepadMapper::axis(int id, PadAxis axis, float value) {
    if (!std::isfinite(value)) return;
    Pad& p = pad(id);
    bool trigger = axis == PadAxis::LeftTrigger || axis == PadAxis::RightTrigger;
    p.axes[int(axis)] = trigger ? std::clamp(value, 0.0f, 1.0f) : value;
    refresh();
}

void GamepadMapper::button(int id, PadButton button, bool down) {
    // Presses are dropped while suspended but releases still pass. A button held across the
    // suspension must be pressed again to count.
    if (suspended_ && down) return;
    int source = pad(id).source;
    for (const auto& rule : scheme_.padButtons) {
        if (rule.pad != button) continue;
        if (!rule.button.empty()) down ? input_.pressButton(rule.button, source) : input_.releaseButton(rule.button, source);
        if (!rule.key.empty()) down ? input_.pressKey(rule.key, source) : input_.releaseKey(rule.key, source);
    }
}

// Releases the source before erasing the record that holds its number. The refresh then hands each
// axis to the next most deflected pad, or returns it to 0.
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
    // Centres the axes on Input but leaves the stored pad positions alone, so that resume can
    // bring them back.
    for (const auto& rule : scheme_.padAxes) write(rule.axis, 0);
    suspended_ = true;
}

void GamepadMapper::resume() {
    if (!suspended_) return;
    suspended_ = false;
    refresh();
}

}  // namespace sky
