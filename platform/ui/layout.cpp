/*
 * Turns anchored rects into screen pixels and lists UI objects in the order they are painted. A
 * rect is resolved from the top: the recursion climbs from the object to its canvas, which covers
 * the whole screen, and each level on the way back places its rect inside the one above. Nothing
 * is cached here, so each call walks the chain again.
 */
#include "platform/ui/layout.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"

namespace sky {

Vec2 screenSize(const Engine& engine) {
    if (const Device* device = engine.findService<Device>())
        if (device->screenWidth() > 0 && device->screenHeight() > 0)
            return Vec2(float(device->screenWidth()), float(device->screenHeight()));
    return Vec2(1280, 720);
}

float canvasScale(const Canvas& canvas, Vec2 screen) {
    Vec2 ref = canvas.referenceResolution;
    if (ref.x <= 0 || ref.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    // A 1280 x 720 screen against a 640 x 720 reference gives logs 1 and 0, so the scale is 2^0.5,
    // about 1.41.
    float logW = std::log2(screen.x / ref.x), logH = std::log2(screen.y / ref.y);
    return std::exp2((logW + logH) * 0.5f);
}

Canvas* canvasOf(const GameObject& object) {
    for (const GameObject* o = &object; o; o = o->parent())
        if (Canvas* c = o->getComponent<Canvas>()) return c;
    return nullptr;
}

namespace {

ScreenRect childRect(const ScreenRect& parent, const RectLayout& r, float scale) {
    Vec2 span = parent.size();
    Vec2 aMin = parent.min + span * Vec2(r.anchor.x, r.anchor.y);
    Vec2 aMax = parent.min + span * Vec2(r.anchor.z, r.anchor.w);
    // With both anchors at 0.5 in a parent 200 wide, the span is 0 and a size of 100 at scale 1 is
    // the full width; a pivot of 0.5 then puts the rect from 50 to 150.
    Vec2 size = (aMax - aMin) + r.size * scale;
    Vec2 pivotAt = glm::mix(aMin, aMax, r.pivot) + r.pos * scale;
    ScreenRect out;
    out.min = pivotAt - size * r.pivot;
    out.max = out.min + size;
    return out;
}

ScreenRect rectWithin(const GameObject& object, const Canvas& canvas, Vec2 screen) {
    if (&canvas.gameObject() == &object) return ScreenRect{Vec2(0, 0), screen};
    // The canvas must be at or above the object, as canvasOf ensures; otherwise the climb would
    // reach a null parent.
    ScreenRect parent = rectWithin(*object.parent(), canvas, screen);
    auto& rect = const_cast<GameObject&>(object).rect();
    if (!rect) return parent;
    return childRect(parent, *rect, canvasScale(canvas, screen));
}

void collect(GameObject& object, std::vector<GameObject*>& out) {
    if (!object.activeSelf() || object.destroyed()) return;
    out.push_back(&object);
    for (const auto& child : object.children()) collect(*child, out);
}

}  // namespace

std::optional<ScreenRect> screenRect(const GameObject& object, Vec2 screen) {
    Canvas* canvas = canvasOf(object);
    if (!canvas) return std::nullopt;
    return rectWithin(object, *canvas, screen);
}

std::vector<GameObject*> uiObjectsInDrawOrder(const Engine& engine) {
    std::vector<GameObject*> out;
    for (GameObject* root : engine.roots()) {
        if (!root->activeSelf() || root->destroyed()) continue;
        // a canvas may sit below a non-UI root (a prefab's own HUD)
        std::vector<GameObject*> stack{root};
        while (!stack.empty()) {
            GameObject* o = stack.back();
            stack.pop_back();
            if (!o->activeSelf() || o->destroyed()) continue;
            if (o->getComponent<Canvas>()) {
                collect(*o, out);
                continue;
            }
            // Pushed last to first, so the first child is popped first and drawing order is kept.
            for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) stack.push_back(it->get());
        }
    }
    return out;
}

}  // namespace sky
