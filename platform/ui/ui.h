// UI state that game components touch: labels, images, raw images, buttons, dropdowns, canvas.
// Drawing and pointer hit-testing live with the renderer; headless runs only keep this state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/core/screen.h"
#include "platform/core/texture.h"

namespace sky {

class Canvas : public Component {
public:
    Vec2 referenceResolution{1280, 720};
};

class Text : public Component {
public:
    std::string text;
    int fontSize = 24;
    Color color{0.1f, 0.1f, 0.1f, 1};
    TextAlignment alignment = TextAlignment::MiddleCenter;
};

enum class FillMethod { None, Horizontal, Radial, Vertical };  // vertical: from the bottom up

class Image : public Component {
public:
    Color color{1, 1, 1, 1};
    std::string sprite;  // asset name; empty: a plain rectangle
    FillMethod fillMethod = FillMethod::None;
    float fillAmount = 1.0f;  // 0..1; setFillAmount clamps
    void setFillAmount(float amount);
};

class RawImage : public Component {
public:
    Color color{1, 1, 1, 1};
    std::string textureName;  // asset texture given in scene data
    TexturePtr texture;       // set at run time (downloaded images)
};

class Button : public Component {
public:
    BindingList onClick;
    bool interactable = true;
    std::string key;  // keyboard shortcut, e.g. "g"
    // Listeners added by code, called after the scene's bindings.
    std::vector<std::function<void()>> listeners;

    // What a tap does: runs the bindings and listeners when interactable and active.
    void click();
};

class Dropdown : public Component {
public:
    std::vector<std::string> options;
    int value = 0;
    BindingList onValueChanged;
    std::vector<std::function<void(int)>> listeners;

    // Chooses an option; a changed value updates the caption and calls the bindings.
    void setValue(int newValue);
    // The caption: the Text of the first child.
    Text* captionText() const;
    void refreshCaption();
    void start() override { refreshCaption(); }
};

void registerUi(Registry& registry);

}  // namespace sky
