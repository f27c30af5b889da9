/*
 * Describes each kind of UI component as a table row: how to find it on an object, how to draw it
 * and how it takes a press, a drag and a release. The engines share one built-in table until
 * addWidgetType gives an engine its own copy, and widgetTypes returns whichever applies. Draw
 * functions receive a plain Component and cast it unchecked, so each row must pair a finder and
 * functions for the same type.
 */
#include "platform/ui/widgets.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/ui/controls.h"

namespace sky {

Color WidgetLook::tint(Color c) const {
    if (!hasButton) return c;
    if (!interactable) return Color{c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a * 0.5f};
    if (pressed) return Color{c.r * 0.78f, c.g * 0.78f, c.b * 0.78f, c.a};
    return c;
}

namespace {

void drawImage(Component& c, const ScreenRect& r, const WidgetLook& look, UiPainter& paint) {
    auto& image = static_cast<Image&>(c);
    Color color = look.tint(image.color);
    float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    switch (image.fillMethod) {
    case FillMethod::Horizontal:
        // The texture range is cut along with the rect, so the picture is uncovered rather than
        // squeezed: at fill 0.25, a rect from x 100 to 300 is drawn to 150 with the left quarter
        // of the sprite. At fill 0 nothing is drawn.
        if (fill > 0) paint.rect(ScreenRect{r.min, Vec2(r.min.x + r.size().x * fill, r.max.y)}, color, image.sprite, Vec2(0), Vec2(fill, 1));
        break;
    case FillMethod::Vertical:
        // The rect grows upwards from min.y, while the texture's second coordinate runs down from
        // the top, so it starts at 1 - fill: at 0.25 the range 0.75 to 1 shows the sprite's bottom
        // quarter.
        if (fill > 0) paint.rect(ScreenRect{r.min, Vec2(r.max.x, r.min.y + r.size().y * fill)}, color, image.sprite, Vec2(0, 1 - fill), Vec2(1));
        break;
    case FillMethod::Radial:
        if (fill > 0) paint.radialFill(r, color, image.sprite, fill);
        break;
    case FillMethod::None: paint.rect(r, color, image.sprite); break;
    }
}

void drawRawImage(Component& c, const ScreenRect& r, const WidgetLook& look, UiPainter& paint) {
    auto& raw = static_cast<RawImage&>(c);
    // A texture set at run time wins over the named one, which is drawn until then.
    if (raw.texture) paint.picture(r, look.tint(raw.color), raw.texture);
    else paint.rect(r, look.tint(raw.color), raw.textureName);
}

void drawStick(Component& c, const ScreenRect& r, const WidgetLook&, UiPainter& paint) {
    auto& stick = static_cast<Joystick&>(c);
    float radius = std::min(r.size().x, r.size().y) * 0.22f;
    // The travel is shortened by the knob's radius so the knob stays inside the rect: in a 200 by
    // 200 rect the radius is 44 and the travel 56, so a shown() of (1, 0) brings the knob's edge
    // exactly to the rect's edge.
    Vec2 at = r.center() + stick.shown() * (r.size() * 0.5f - Vec2(radius));
    paint.rect(ScreenRect{at - Vec2(radius), at + Vec2(radius)}, Color{1, 1, 1, 0.85f}, "circle");
}

void drawLever(Component& c, const ScreenRect& r, const WidgetLook&, UiPainter& paint) {
    auto& lever = static_cast<ThrottleLever&>(c);
    // Half the handle's height. In a rect 100 high, h is 12 and the travel 38, so a shown() of 1
    // puts the handle's top at the rect's top.
    float h = r.size().y * 0.12f;
    float y = r.center().y + lever.shown() * (r.size().y * 0.5f - h);
    paint.rect(ScreenRect{Vec2(r.min.x, y - h), Vec2(r.max.x, y + h)}, Color{1, 1, 1, 0.85f});
}

void drawText(Component& c, const ScreenRect& r, const WidgetLook& look, UiPainter& paint) {
    auto& text = static_cast<Text&>(c);
    // The font size is in canvas units: 24 at a canvasScale of 1.5 is drawn at 36.
    paint.label(&text, text.text, float(text.fontSize) * look.canvasScale, r, text.alignment, text.color);
}

// Built once, on the first call, and shared by all engines, hence const.
const std::vector<WidgetType>& builtIns() {
    static const std::vector<WidgetType> types = [] {
        std::vector<WidgetType> t;
        t.push_back({"Image", findWidget<Image>, drawImage, true, false, nullptr, nullptr, nullptr});
        t.push_back({"RawImage", findWidget<RawImage>, drawRawImage, true, false, nullptr, nullptr, nullptr});
        // The last three entries of a row are the press, drag and release functions, null where a
        // kind has none. A stick takes the whole offset, the lever below only its vertical part.
        t.push_back({"Joystick", findWidget<Joystick>, drawStick, true, true, nullptr,
                     [](Component& c, Vec2 offset) { static_cast<Joystick&>(c).drag(offset); },
                     [](Component& c) { static_cast<Joystick&>(c).release(); }});
        t.push_back({"ThrottleLever", findWidget<ThrottleLever>, drawLever, true, true, nullptr,
                     [](Component& c, Vec2 offset) { static_cast<ThrottleLever&>(c).drag(offset.y); },
                     [](Component& c) { static_cast<ThrottleLever&>(c).release(); }});
        // Has no draw function, like Button and Dropdown: their look comes from other components,
        // such as an Image tinted by WidgetLook.
        t.push_back({"InputButton", findWidget<InputButton>, nullptr, true, true,
                     [](Component& c) { static_cast<InputButton&>(c).press(); }, nullptr,
                     [](Component& c) { static_cast<InputButton&>(c).release(); }});
        // buttons click and dropdowns open on a release inside them: the pointer router's own rule
        t.push_back({"Button", findWidget<Button>, nullptr, true, true, nullptr, nullptr, nullptr});
        t.push_back({"Dropdown", findWidget<Dropdown>, nullptr, true, true, nullptr, nullptr, nullptr});
        t.push_back({"Text", findWidget<Text>, drawText, false, false, nullptr, nullptr, nullptr});
        return t;
    }();
    return types;
}

// An engine's table, once it has added a kind.
class WidgetTable : public Service {
public:
    // Starts as a copy of the built-in rows, so changes made for one engine do not reach another.
    explicit WidgetTable(Engine& engine) : Service(engine), types(builtIns()) {}
    std::vector<WidgetType> types;
};

}  // namespace

const std::vector<WidgetType>& widgetTypes(const Engine& engine) {
    // Only looks the service up, without creating it, so an engine with no added kinds keeps using
    // the shared table. Do not keep the returned reference or a row's address across
    // addWidgetType: the first addition switches tables, and later ones may move the rows.
    auto* own = engine.findService<WidgetTable>();
    return own ? own->types : builtIns();
}

void addWidgetType(Engine& engine, WidgetType type) {
    auto& t = engine.service<WidgetTable>().types;
    for (WidgetType& existing : t)
        if (existing.name == type.name) {
            // A kind with a known name replaces that row in place, so the order of the table is
            // kept; a new name goes to the end.
            existing = std::move(type);
            return;
        }
    t.push_back(std::move(type));
}

}  // namespace sky
