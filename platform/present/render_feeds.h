// Joins the game's scene to the renderer: the scene hooks (physics poses, terrains, the UI's
// canvases) and the 2D layers (the UI, then the ad overlays), kept in the engine's SceneFeeds
// for as long as this service lives. Depends on render, ui, physics and adnet.
#pragma once

#include "platform/core/service.h"
#include "platform/present/scene_hooks.h"
#include "platform/present/ui_layer.h"

namespace sky {

class RenderFeeds : public Service {
public:
    explicit RenderFeeds(Engine& engine);
    ~RenderFeeds() override;

private:
    GameSceneHooks hooks_;
    UiLayer ui_;
    AdOverlayLayer overlays_;
};

}  // namespace sky
