/*
 * Paints the 2D layers into the renderer's batcher. For each UI object the layer works out a
 * rectangle and a look shared by its widgets, then lets the widget table's entries draw through a
 * Painter, which turns their requests into quads, triangles and text. The open dropdown's list
 * comes after the objects, so it covers them. The advert layer needs no widgets and draws its
 * shapes directly.
 */
#include "platform/present/ui_layer.h"

#include <cmath>

#include "platform/adnet/overlay_layout.h"
#include "platform/core/engine.h"
#include "platform/render/batcher.h"
#include "platform/render/texture_cache.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

namespace sky {

namespace {

// What the UI's widgets draw with (ui/widgets.h).
struct Painter : UiPainter {
    Batcher& batch;
    TextureCache& textures;
    Painter(Batcher& b, TextureCache& t) : batch(b), textures(t) {}
    // An empty name gives the white texture, so the quad shows its plain colour.
    TextureHandle sprite(std::string_view name) { return name.empty() ? textures.white() : textures.named(name); }
    void rect(const ScreenRect& rc, Color color, std::string_view name, Vec2 uvMin, Vec2 uvMax) override {
        batch.quad(rc.min, rc.max, uvMin, uvMax, color, sprite(name));
    }
    void picture(const ScreenRect& rc, Color color, const TexturePtr& picture) override {
        batch.quad(rc.min, rc.max, Vec2(0), Vec2(1), color, textures.runtime(picture));
    }
    void radialFill(const ScreenRect& rc, Color color, std::string_view name, float fill) override {
        // The triangles below carry no texture of their own, so it is chosen first.
        batch.use(sprite(name));
        Vec2 c = rc.center(), half = rc.size() * 0.5f;
        // The point where a ray from the centre leaves the rectangle. Angle 0 points up and grows
        // towards +x. The nearer of the two sides hit ends the ray; a direction almost parallel to
        // a side gets 1e9 there instead of a division by nearly zero. In a 100 by 100 rectangle,
        // 45 degrees gives t of about 70.7, the corner.
        auto edge = [&](float angle) {
            Vec2 d(std::sin(angle), std::cos(angle));
            float t = std::min(std::abs(d.x) > 1e-6f ? half.x / std::abs(d.x) : 1e9f, std::abs(d.y) > 1e-6f ? half.y / std::abs(d.y) : 1e9f);
            return c + d * t;
        };
        // Flipped in v, because y grows upwards on screen while v is 0 at the picture's top.
        auto uv = [&](Vec2 p) { return Vec2((p.x - rc.min.x) / rc.size().x, 1 - (p.y - rc.min.y) / rc.size().y); };
        const int steps = 96;
        float end = fill * 6.2831853f;
        Vec2 prev = edge(0);
        for (int i = 1; i <= steps; ++i) {
            // Each step is 3.75 degrees, the last one cut to the exact end. A fill of 0.1 is 9.6
            // steps: the tenth triangle is shortened and the loop stops. A fill of 0 leaves one
            // triangle without area.
            float a = std::min(end, 6.2831853f * float(i) / float(steps));
            Vec2 next = edge(a);
            batch.triangle(Vec3(c, 0), Vec3(prev, 0), Vec3(next, 0), uv(c), uv(prev), uv(next), color, color, color);
            prev = next;
            if (a >= end) break;
        }
    }
    void label(const void* owner, const std::string& text, float pixelSize, const ScreenRect& rc, TextAlignment alignment,
               Color color) override {
        batch.text(owner, text, pixelSize, rc, alignment, color);
    }
};

void drawOpenDropdown(Batcher& batch, UiPointer& pointer, Dropdown& open, Vec2 screen) {
    const Canvas* canvas = canvasOf(open.gameObject());
    float scale = canvas ? canvasScale(*canvas, screen) : 1;
    Text* caption = open.captionText();
    // Sizes are in canvas units and become pixels through scale; a dropdown without a caption uses
    // 24.
    float size = float(caption ? caption->fontSize : 24) * scale;
    size_t first = pointer.firstVisibleOption(), rows = pointer.visibleOptionCount();
    for (size_t i = first; i < first + rows; ++i) {
        auto r = pointer.optionRect(i);
        if (!r) continue;
        bool chosen = int(i) == pointer.highlightedOption();
        batch.quad(r->min, r->max, Vec2(0), Vec2(1), chosen ? Color{0.85f, 0.9f, 1, 1} : Color{1, 1, 1, 1});
        ScreenRect inner{r->min + Vec2(10 * scale, 0), r->max - Vec2(10 * scale, 0)};
        batch.text(nullptr, open.options[i], size, inner, TextAlignment::MiddleLeft, Color{0.1f, 0.1f, 0.1f, 1});
    }
    // a thumb on the right edge says how much of a long list is shown, and where
    auto top = pointer.optionRect(first), bottom = pointer.optionRect(first + rows - 1);
    // Only a list longer than its window gets a thumb, which also keeps the divisor below from
    // being zero.
    if (rows > 0 && rows < open.options.size() && top && bottom) {
        float span = top->max.y - bottom->min.y, n = float(open.options.size());
        float thumb = std::max(span * float(rows) / n, 16 * scale);
        // The thumb travels the span less its own length. With 20 options, 5 rows, a span of 200
        // and scale 1 the thumb is 50: first 0 puts it at the top, first 15 lowers it by 150,
        // flush with the bottom.
        float hi = top->max.y - (span - thumb) * float(first) / float(open.options.size() - rows);
        float lo = hi - thumb;
        batch.quad(Vec2(top->max.x - 6 * scale, lo), Vec2(top->max.x - 2 * scale, hi), Vec2(0), Vec2(1), Color{0.45f, 0.5f, 0.6f, 1});
    }
}

}  // namespace

void UiLayer::draw(Batcher& batch, TextureCache& textures, Vec2 screen) {
    UiPointer* pointer = engine_.findService<UiPointer>();
    Painter painter(batch, textures);
    const auto& widgets = widgetTypes(engine_);
    for (GameObject* o : uiObjectsInDrawOrder(engine_)) {
        auto rect = screenRect(*o, screen);
        if (!rect) continue;
        const Canvas* canvas = canvasOf(*o);
        WidgetLook look;
        look.canvasScale = canvas ? canvasScale(*canvas, screen) : 1;
        // A disabled button counts as none, so the look keeps its defaults.
        if (Button* button = o->getComponent<Button>(); button && button->enabled()) {
            look.hasButton = true;
            look.interactable = button->interactable;
            look.pressed = pointer && pointer->isPressed(button);
        }
        // An object may hold several widgets; they paint in table order, later entries over
        // earlier ones.
        for (const WidgetType& w : widgets) {
            if (!w.draw) continue;
            if (Component* c = w.find(*o); c && c->enabled()) w.draw(*c, *rect, look, painter);
        }
    }
    // Without a UiPointer service nothing is pressed and no list is open, but the widgets are
    // still drawn.
    if (Dropdown* open = pointer ? pointer->openDropdown() : nullptr) drawOpenDropdown(batch, *pointer, *open, screen);
}

void AdOverlayLayer::draw(Batcher& batch, TextureCache&, Vec2 screen) {
    for (const OverlayShape& s : adOverlayShapes(engine_, screen)) {
        // The quad goes before its text, so that the text lies on it.
        if (s.color.a > 0) batch.quad(s.rect.min, s.rect.max, Vec2(0), Vec2(1), s.color);
        if (!s.text.empty())
            batch.text(nullptr, s.text, s.textSize, s.rect, TextAlignment::MiddleCenter, s.textColor);
    }
}

}  // namespace sky
