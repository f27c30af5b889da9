/*
 * Implements what buttons, dropdowns and image fills do when changed, and registers the UI
 * components with the names scene data uses for them. A click or a changed choice runs the scene's
 * bindings first and then the listeners added by code. Loaded fields are written directly, without
 * the clamping and callbacks of the setters, so code that reads them must cope with values out of
 * range.
 */
#include "platform/ui/ui.h"

#include "platform/ui/controls.h"

#include <algorithm>

namespace sky {

// Code that writes fillAmount directly, and scene loading, bypass this clamp, which is why
// drawImage clamps again.
void Image::setFillAmount(float amount) { fillAmount = std::clamp(amount, 0.0f, 1.0f); }

void Button::click() {
    // Tested once, at the start: a binding that turns interactable off does not stop the listeners
    // of the same click.
    if (!interactable || !isActiveAndEnabled()) return;
    invokeAll(onClick);
    // Iterates over a copy because a listener may add or remove listeners, which would invalidate
    // the loop. One added during a click first runs on the next click. Empty functions are
    // skipped, since calling one throws.
    auto copy = listeners;
    for (auto& fn : copy)
        if (fn) fn();
}

// Null when there is no child or the first child has no Text; refreshCaption then does nothing.
// The order of the children matters: another object put in first place takes over the caption.
Text* Dropdown::captionText() const {
    GameObject* first = gameObject().child(0);
    return first ? first->getComponent<Text>() : nullptr;
}

void Dropdown::refreshCaption() {
    // A value loaded from a scene may be out of range: with three options, -1 or 3 gives an empty
    // caption.
    if (Text* caption = captionText())
        caption->text = (value >= 0 && size_t(value) < options.size()) ? options[size_t(value)] : std::string();
}

void Dropdown::setValue(int newValue) {
    // Must come before the clamp, whose upper bound would be -1, below its lower bound, with no
    // options.
    if (options.empty()) return;
    newValue = std::clamp(newValue, 0, int(options.size()) - 1);
    // Compared after clamping: with three options and 2 chosen, asking for 7 becomes 2 and nothing
    // is called.
    if (newValue == value) return;
    // The value and caption change before any callback, so callbacks see the new state, and one
    // that sets the same value again returns at the check above instead of recursing.
    value = newValue;
    refreshCaption();
    invokeAll(onValueChanged, BindingArg(value));
    // Each listener is passed the value as it stands at its turn; if an earlier one chose another
    // option, the later ones get that newer choice.
    auto copy = listeners;
    for (auto& fn : copy)
        if (fn) fn(value);
}

void registerUi(Registry& registry) {
    // `rect` on UI objects: an anchor of [x, y] is the point [x, y, x, y].
    registry.structure<RectLayout>("rect")
        .custom(
            "anchor",
            [](RectLayout& r, const Json& j, LoadContext& ctx) {
                if (j.is_array() && j.size() == 2) {
                    Vec2 v;
                    readField(v, j, ctx);
                    r.anchor = {v.x, v.y, v.x, v.y};
                } else {
                    readField(r.anchor, j, ctx);
                }
            },
            [](const RectLayout& r, const Registry& reg) {
                // The reverse of the reader: {0.5, 1, 0.5, 1} is written as [0.5, 1], while {0, 0,
                // 1, 1} keeps its four numbers.
                if (r.anchor.x == r.anchor.z && r.anchor.y == r.anchor.w) return writeField(Vec2(r.anchor.x, r.anchor.y), reg);
                return writeField(r.anchor, reg);
            })
        .field("pivot", &RectLayout::pivot)
        .field("pos", &RectLayout::pos)
        .field("size", &RectLayout::size);
    registry.objectField("rect", &GameObject::rect);
    registry.enumeration<TextAlignment>({{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2},
                                         {"MiddleLeft", 3}, {"MiddleCenter", 4}, {"MiddleRight", 5},
                                         {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8}});
    // These numbers must match the order in which FillMethod declares its values, so a new method
    // belongs at the end of both.
    registry.enumeration<FillMethod>({{"none", 0}, {"horizontal", 1}, {"radial", 2}, {"vertical", 3}});
    registry.add<Canvas>("Canvas").field("referenceResolution", &Canvas::referenceResolution);
    registry.add<Text>("Text")
        .field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("color", &Text::color)
        .field("alignment", &Text::alignment);
    registry.add<Image>("Image")
        .field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("fillMethod", &Image::fillMethod)
        .field("fillAmount", &Image::fillAmount);
    // The name "texture" in scene data fills textureName; the texture pointer is set only by code.
    registry.add<RawImage>("RawImage").field("color", &RawImage::color).field("texture", &RawImage::textureName);
    registry.add<Button>("Button")
        .field("onClick", &Button::onClick)
        .field("interactable", &Button::interactable)
        .field("key", &Button::key)
        .method("click", &Button::click);
    registry.add<Dropdown>("Dropdown")
        .field("options", &Dropdown::options)
        .field("value", &Dropdown::value)
        .field("onValueChanged", &Dropdown::onValueChanged)
        .method("setValue", &Dropdown::setValue);
    registry.add<Joystick>("Joystick")
        .field("horizontalAxis", &Joystick::horizontalAxis)
        .field("verticalAxis", &Joystick::verticalAxis)
        .field("deadZone", &Joystick::deadZone);
    registry.add<ThrottleLever>("ThrottleLever").field("axis", &ThrottleLever::axis);
    registry.add<InputButton>("InputButton").field("button", &InputButton::button);
}

}  // namespace sky
