// What the renderer learns from modules it does not depend on, through small interfaces: where
// a body moving on the physics clock stands between two steps, which components are height
// fields to draw as ground and sea, which objects another layer draws (the UI), and the 2D
// layers drawn over the scene (the UI, the ad overlays). platform/present/ fills them in for
// the game; an engine without them draws transforms as they stand and no 2D layers.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/service.h"

namespace sky {

class Batcher;
class TextureCache;

// A grid of heights to draw: n x n samples, rows along z, spanning `size` on x and z.
struct HeightField {
    const void* key = nullptr;  // the component it comes from
    const std::vector<float>* heights = nullptr;
    int samples = 0;
    float size = 0;      // along local x and z
    float height = 0;    // the highest a sample can be
    float seaLevel = 0;  // local height of the water surface
    uint64_t generation = 0;  // bumped each time the grid is rebuilt
    std::weak_ptr<Liveness> alive;
};

class SceneHooks {
public:
    virtual ~SceneHooks() = default;
    // The pose `object` is drawn at at `alpha` (0..1) of the way from the last physics step to
    // the next, when something other than its transform moves it; false otherwise.
    virtual bool drawnPose(const GameObject& object, float alpha, Vec3& position, Quat& rotation) const = 0;
    // Objects drawn by a layer of their own, with everything under them.
    virtual bool drawnElsewhere(const GameObject& object) const = 0;
    // `component` as a height field; false when it is none.
    virtual bool heightField(Component& component, HeightField& out) const = 0;
    // Every height field of the loaded scene, inactive ones too (the preparation's look ahead).
    virtual std::vector<HeightField> heightFields(const Engine& engine) const = 0;
    // Textures the layers will draw (the UI's sprites), so the preparation can make them early.
    virtual void layerTextures(const Engine& engine, std::vector<std::string>& names) const = 0;
};

// Drawn over the scene in screen pixels (origin bottom left), after the layers before it.
class Layer2D {
public:
    virtual ~Layer2D() = default;
    virtual void draw(Batcher& batch, TextureCache& textures, Vec2 screen) = 0;
};

// Where an engine keeps them: set by whoever wires the game together, read by the renderer,
// the preparation and the follow camera.
class SceneFeeds : public Service {
public:
    explicit SceneFeeds(Engine& engine) : Service(engine) {}
    const SceneHooks* hooks = nullptr;
    std::vector<Layer2D*> layers;  // in drawing order
};

}  // namespace sky
