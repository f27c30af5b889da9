// What each kind of UI widget looks like and how it takes the pointer, as one table entry per
// component type. ui/ fills in the built-in widgets; a new widget is one header/source pair that
// adds its own entry. The UI layer (present/) draws through UiPainter and the pointer router
// calls the pointer hooks, so neither names a widget type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/texture.h"
#include "platform/ui/layout.h"
#include "platform/ui/ui.h"

namespace sky {

// Drawing primitives in screen pixels, origin bottom left; uv v runs down the image.
class UiPainter {
public:
    virtual ~UiPainter() = default;
    // A rect in `color` with the named sprite on it (empty: plain).
    virtual void rect(const ScreenRect& r, Color color, std::string_view sprite = {}, Vec2 uvMin = Vec2(0),
                      Vec2 uvMax = Vec2(1)) = 0;
    // A rect with a picture made at run time on it.
    virtual void picture(const ScreenRect& r, Color color, const TexturePtr& picture) = 0;
    // The share `fill` of the rect, swept clockwise from the top as a clock hand does.
    virtual void radialFill(const ScreenRect& r, Color color, std::string_view sprite, float fill) = 0;
    // A label laid out in the rect; `owner` keys its cached layout.
    virtual void label(const void* owner, const std::string& text, float pixelSize, const ScreenRect& r,
                       TextAlignment alignment, Color color) = 0;
};

struct WidgetLook {
    float canvasScale = 1;  // screen pixels per reference pixel
    bool hasButton = false, pressed = false, interactable = true;  // the object's button, if any
    // A colour as the object's button shows it: darker while held, faded while not interactable.
    Color tint(Color c) const;
};

struct WidgetType {
    std::string name;
    Component* (*find)(GameObject&) = nullptr;  // the object's component of this type
    void (*draw)(Component&, const ScreenRect&, const WidgetLook&, UiPainter&) = nullptr;
    bool coversPointer = false;  // a press on it reaches nothing drawn below
    bool takesPointer = false;   // it takes presses (while enabled)
    void (*press)(Component&) = nullptr;
    void (*drag)(Component&, Vec2 offset) = nullptr;  // offset -1..1 from the rect's centre
    void (*release)(Component&) = nullptr;            // also when the press was taken away
};

// In drawing order: the built-in widgets (one immutable table, built once), then the kinds this
// engine added. Each engine has its own table, so a test's added kind stays in its engine.
const std::vector<WidgetType>& widgetTypes(const Engine& engine);
// Adds a widget kind to this engine's table, or replaces the one of the same name.
void addWidgetType(Engine& engine, WidgetType type);

template <class T>
Component* findWidget(GameObject& o) {
    return o.getComponent<T>();
}

}  // namespace sky
