// The UI drawn over the scene: every UI object in drawing order through the widget table (each
// widget paints itself through UiPainter, here the renderer's 2D batcher), then the open
// dropdown's list on top.
#pragma once

#include "platform/render/scene_source.h"

namespace sky {

class Engine;

class UiLayer : public Layer2D {
public:
    explicit UiLayer(Engine& engine) : engine_(engine) {}
    void draw(Batcher& batch, TextureCache& textures, Vec2 screen) override;

private:
    Engine& engine_;
};

// The ad overlays (banners, full-screen adverts) over everything else.
class AdOverlayLayer : public Layer2D {
public:
    explicit AdOverlayLayer(Engine& engine) : engine_(engine) {}
    void draw(Batcher& batch, TextureCache& textures, Vec2 screen) override;

private:
    Engine& engine_;
};

}  // namespace sky
