// Rect layout of UI objects: canvas scaling to the screen, anchors, pivot, position and size.
// Everything here is in screen pixels with the origin at the bottom left, like the pointer.
#pragma once

#include <optional>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/screen.h"

namespace sky {

class Canvas;

// The screen the UI is laid out on: the Device's metrics when that service exists, else the
// window's default 1280 x 720.
Vec2 screenSize(const Engine& engine);

// Reference pixels to screen pixels: the width and height ratios averaged in log space, so a
// wider or taller screen than the reference keeps the layout in proportion.
float canvasScale(const Canvas& canvas, Vec2 screen);

// The nearest canvas at or above `object`; nullptr when it is not UI.
Canvas* canvasOf(const GameObject& object);

// The object's rect on screen. Anchors pick a point (or span) of the parent's rect; `size` is
// added to the anchor span, `pos` moves the pivot from the anchor point. An object without a
// `rect` fills its parent. nullopt for an object outside any canvas.
std::optional<ScreenRect> screenRect(const GameObject& object, Vec2 screen);

// Objects under canvases that are active in the scene, in drawing order (later on top).
std::vector<GameObject*> uiObjectsInDrawOrder(const Engine& engine);

}  // namespace sky
