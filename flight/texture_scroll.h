// Scrolls a surface's texture sideways on the game clock and hides the surface for good once
// the level is complete.
#pragma once

#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/render/components.h"

namespace sky {

class Level1Complete;

class TextureScroll : public Component {
public:
    Ref<MeshRenderer> rend;
    float scrollSpeed = 0.2f;  // texture widths per second
    Ref<Level1Complete> parkPlane;

    void awake() override;
    void start() override;
    void update() override;
};

void registerTextureScroll(Registry& registry);

}  // namespace sky
