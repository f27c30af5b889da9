/*
 * Answers the renderer's questions by looking up components on the scene's objects, and keeps no
 * state between calls. Single-object queries report through their result whether they apply, and
 * leave the outputs untouched when they don't. Both terrain queries go through one conversion, so
 * they describe a terrain alike.
 */
#include "platform/present/scene_hooks.h"

#include "platform/core/engine.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/ui/ui.h"

namespace sky {

namespace {

HeightField fieldOf(Terrain& terrain) {
    HeightField f;
    f.key = &terrain;
    // A pointer to the terrain's own samples, valid only while the terrain lives; alive goes along
    // for that. heights() is called before generation() is read, as in the physics shape key.
    f.heights = &terrain.heights();
    f.samples = terrain.sampleCount();
    f.size = terrain.size;
    f.height = terrain.height;
    f.seaLevel = terrain.seaLevel;
    f.generation = terrain.generation();
    f.alive = terrain.liveness();
    return f;
}

}  // namespace

bool GameSceneHooks::drawnPose(const GameObject& object, float alpha, Vec3& position, Quat& rotation) const {
    Rigidbody* body = object.getComponent<Rigidbody>();
    if (!body || !body->enabled() || body->isKinematic()) return false;
    position = body->interpolatedPosition(alpha);
    rotation = body->interpolatedRotation(alpha);
    return true;
}

bool GameSceneHooks::drawnElsewhere(const GameObject& object) const { return object.getComponent<Canvas>() != nullptr; }

bool GameSceneHooks::heightField(Component& component, HeightField& out) const {
    auto* terrain = dynamic_cast<Terrain*>(&component);
    if (!terrain) return false;
    out = fieldOf(*terrain);
    return true;
}

std::vector<HeightField> GameSceneHooks::heightFields(const Engine& engine) const {
    std::vector<HeightField> out;
    for (Terrain* terrain : engine.findAll<Terrain>(true)) out.push_back(fieldOf(*terrain));
    return out;
}

void GameSceneHooks::layerTextures(const Engine& engine, std::vector<std::string>& names) const {
    // Names are appended as found, so a sprite used by two images appears twice.
    for (Image* image : engine.findAll<Image>(true))
        if (!image->sprite.empty()) names.push_back(image->sprite);
}

}  // namespace sky
