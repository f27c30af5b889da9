/*
 * Turns a JSON list into ScriptActions sorted by time, then plays them against the engine's
 * unscaled clock. The parsed list goes to setActions, and next_ walks it forward once, which works
 * only because the list is sorted by time. Each frame readInput takes the actions that have come
 * due: axis, button, key and pointer actions reach Input at once, while presses and dropdown
 * choices wait in clicksDue_ until beforeUpdate. Parse errors are exceptions that name the entry;
 * a target not found during play is only a logged warning.
 */
#include "platform/ui/script.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/core/engine.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace sky {

// Stops at the first wrong entry by throwing, so a caller gets the whole timeline or none of it.
// An empty list is valid and gives no actions.
std::vector<ScriptAction> parseInputScript(const Json& script) {
    if (!script.is_array()) throw std::runtime_error("a script is a JSON list of actions");
    std::vector<ScriptAction> out;
    for (size_t i = 0; i < script.size(); ++i) {
        const Json& e = script[i];
        std::string where = "action " + std::to_string(i);
        // Throws, so the code after a check may rely on what was checked.
        auto fail = [&](const std::string& what) { throw std::runtime_error(where + ": " + what); };
        if (!e.is_object()) fail("expected an object");
        // Only the first entry can be this header, and only without "at". The same object further
        // down fails for want of a time. It adds no action; inputScriptFrameDt reads its value
        // separately.
        if (i == 0 && e.contains("frameDt") && !e.contains("at")) {
            const Json& dt = e["frameDt"];
            // The range test is negated so that a NaN, for which both comparisons are false, is
            // refused too.
            if (!dt.is_number() || !(dt.get<double>() >= 0.0001 && dt.get<double>() <= 1))
                fail("\"frameDt\" is a frame length in seconds (0.0001 to 1)");
            continue;
        }
        // Infinity passes the >= 0 test, so it needs the isfinite test. A NaN must not get through
        // either, since the sort below needs times that compare consistently.
        if (!e.contains("at") || !e["at"].is_number() || !(e["at"].get<double>() >= 0) ||
            !std::isfinite(e["at"].get<double>()))
            fail("\"at\" is a time in seconds");
        ScriptAction a;
        a.at = e["at"].get<double>();
        // Does not test that the key is present: each call sits in a branch where contains(key)
        // was already true.
        auto text = [&](const char* key) {
            if (!e[key].is_string()) fail(std::string("\"") + key + "\" is a text");
            return e[key].get<std::string>();
        };
        // Each number is checked against what it feeds: a float for an axis or the pointer,
        // an option number (an int) for a dropdown. A value beyond them names its entry.
        auto asFloat = [&](const Json& v, const std::string& what) {
            if (!v.is_number()) fail(what + " is a number");
            double d = v.get<double>();
            // Checked before narrowing, because converting a double beyond float's range is
            // undefined. 1e39 is a finite double but above the largest float, about 3.4e38, so it
            // is refused.
            if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
                fail(what + " is out of range: " + v.dump());
            return float(d);
        };
        auto number = [&](const char* key) {
            if (!e.contains(key)) fail(std::string("\"") + key + "\" is a number");
            return asFloat(e[key], std::string("\"") + key + "\"");
        };
        auto option = [&](const char* key) {
            std::string what = std::string("\"") + key + "\"";
            if (!e.contains(key) || !e[key].is_number()) fail(what + " is a number");
            const Json& v = e[key];
            double d = v.get<double>();
            // 2 and 2.0 pass; 2.5 fails because its floor is 2, and -1 fails as negative. The
            // upper limit keeps int(d) defined. Whether the dropdown has that many options is not
            // known here; Dropdown::setValue clamps the number later.
            if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > double(std::numeric_limits<int>::max()))
                fail(what + " is an option number, 0 to " + std::to_string(std::numeric_limits<int>::max()) + ": " + v.dump());
            return int(d);
        };
        // The first key found in this order decides the kind: an entry with both "press" and
        // "axis" is a press, and its "axis" is ignored.
        if (e.contains("press")) {
            a.kind = ScriptAction::Kind::Press;
            a.target = text("press");
        } else if (e.contains("axis")) {
            a.kind = ScriptAction::Kind::Axis;
            a.target = text("axis");
            a.value = number("value");
        } else if (e.contains("button")) {
            a.kind = ScriptAction::Kind::Button;
            a.target = text("button");
            if (!e.contains("down") || !e["down"].is_boolean()) fail("\"down\" is true or false");
            a.down = e["down"].get<bool>();
        } else if (e.contains("key")) {
            a.kind = ScriptAction::Kind::Key;
            a.target = text("key");
        } else if (e.contains("dropdown")) {
            a.kind = ScriptAction::Kind::Dropdown;
            a.target = text("dropdown");
            a.option = option("value");
        } else if (e.contains("pointer")) {
            a.kind = ScriptAction::Kind::Pointer;
            const Json& p = e["pointer"];
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) fail("\"pointer\" is [x, y]");
            a.pointer = {asFloat(p[0], "\"pointer\" x"), asFloat(p[1], "\"pointer\" y")};
            if (e.contains("held") && !e["held"].is_boolean()) fail("\"held\" is true or false");
            // A missing "held" means not pressed, which replaces the default of true that down has
            // in ScriptAction.
            a.down = e.value("held", false);
        } else {
            fail("expected press, axis, button, key, dropdown or pointer");
        }
        out.push_back(a);
    }
    // The sort is stable so that entries with equal times keep their written order: a button's
    // down and up both at 2 must not swap, or the button would stay held.
    std::stable_sort(out.begin(), out.end(), [](const ScriptAction& x, const ScriptAction& y) { return x.at < y.at; });
    return out;
}

// Does not repeat the range check, so run parseInputScript on the script first. Gives none for an
// empty list or when the first entry is an ordinary action.
std::optional<double> inputScriptFrameDt(const Json& script) {
    if (!script.is_array() || script.empty() || !script[0].is_object()) return std::nullopt;
    const Json& head = script[0];
    if (!head.contains("frameDt") || head.contains("at") || !head["frameDt"].is_number()) return std::nullopt;
    return head["frameDt"].get<double>();
}

// Adds the file's path to the error of whichever stage failed: reading, JSON syntax or the
// script's content. When it throws, *frameDt is left as it was; on success it is overwritten, with
// none if the script has no header.
std::vector<ScriptAction> loadInputScript(const std::filesystem::path& file, std::optional<double>* frameDt) {
    std::string text;
    try {
        text = readDataFile(file);
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Open) throw std::runtime_error("cannot open " + file.string());
        throw std::runtime_error(file.string() + ": " + e.what());
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    Json j;
    try {
        j = parseDataFile(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + " is not valid JSON: " + e.what());
    }
    try {
        // Parsing comes first because it is what checks the frame length read on the next line.
        auto actions = parseInputScript(j);
        if (frameDt) *frameDt = inputScriptFrameDt(j);
        return actions;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

// Expects actions in order of time, as parseInputScript returns them; an early action placed
// behind a later one would wait for it. Playback restarts from the first action, but the clock
// does not, so actions whose time has passed all run at the next readInput.
void InputScript::setActions(std::vector<ScriptAction> actions) {
    actions_ = std::move(actions);
    next_ = 0;
}

// Made with the script so that the frame's latch already sees its first presses.
InputScript::InputScript(Engine& engine) : Service(engine) { engine.service<Input>(); }

void InputScript::readInput() {
    Input& input = engine().service<Input>();
    // Last frame's keys go up before new actions run, so a key scripted in two successive frames
    // is released and pressed again instead of being released right after its second press.
    for (auto& key : keysToRelease_) input.releaseKey(key);
    keysToRelease_.clear();
    double now = engine().clock().unscaledTime;
    // The small tolerance absorbs rounding in a clock summed from frame steps: ten steps of 0.1
    // add up to slightly less than 1, and an action at 1 would otherwise slip to the next frame.
    // After a long frame, all overdue actions run together, in order.
    while (next_ < actions_.size() && actions_[next_].at <= now + 1e-9) {
        const ScriptAction& a = actions_[next_++];
        // A click reaches components like a tap does: after their start(), in the update phase.
        if (a.kind == ScriptAction::Kind::Press || a.kind == ScriptAction::Kind::Dropdown) clicksDue_.push_back(a);
        else apply(a);
    }
}

void InputScript::beforeUpdate() {
    // The list is emptied before any click runs, so each action is applied once. The clear() is
    // needed because a moved-from vector is not guaranteed to be empty.
    auto due = std::move(clicksDue_);
    clicksDue_.clear();
    for (const ScriptAction& a : due) apply(a);
}

void InputScript::apply(const ScriptAction& a) {
    Input& input = engine().service<Input>();
    switch (a.kind) {
        case ScriptAction::Kind::Press: {
            // The path is looked up when the action runs, not when the script is parsed, so it may
            // name an object created during play. If the lookup fails, this action is dropped and
            // the timeline goes on.
            GameObject* o = engine().find(a.target);
            Button* b = o ? o->getComponent<Button>() : nullptr;
            if (!b) {
                Log::warning("runner: no active button at " + a.target);
                return;
            }
            b->click();
            break;
        }
        case ScriptAction::Kind::Axis: input.setAxis(a.target, a.value); break;
        case ScriptAction::Kind::Button:
            if (a.down) input.pressButton(a.target);
            else input.releaseButton(a.target);
            break;
        case ScriptAction::Kind::Key:
            input.pressKey(a.target);
            // Remembered so that the next readInput releases it; the script has no key-up action
            // of its own.
            keysToRelease_.push_back(a.target);
            break;
        case ScriptAction::Kind::Dropdown: {
            GameObject* o = engine().find(a.target);
            Dropdown* d = o ? o->getComponent<Dropdown>() : nullptr;
            if (!d) {
                Log::warning("runner: no active dropdown at " + a.target);
                return;
            }
            // The number is clamped to the options present: with three options, 9 chooses option
            // 2. Choosing the current value calls no listeners.
            d->setValue(a.option);
            break;
        }
        case ScriptAction::Kind::Pointer: input.setPointer(a.pointer, a.down); break;
    }
}

}  // namespace sky
