// What the renderer asks of the scene that only physics and the UI know: a body's pose between
// physics steps, a Terrain as a height field, a Canvas's objects drawn by the UI layer, and the
// sprites the UI will draw.
#pragma once

#include "platform/render/scene_source.h"

namespace sky {

class GameSceneHooks : public SceneHooks {
public:
    bool drawnPose(const GameObject& object, float alpha, Vec3& position, Quat& rotation) const override;
    bool drawnElsewhere(const GameObject& object) const override;
    bool heightField(Component& component, HeightField& out) const override;
    std::vector<HeightField> heightFields(const Engine& engine) const override;
    void layerTextures(const Engine& engine, std::vector<std::string>& names) const override;
};

}  // namespace sky
