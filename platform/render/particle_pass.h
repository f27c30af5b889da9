// The particle pass: every shown effect's particles as camera-facing quads of the soft dot
// through the 2D batcher in the scene's projection, blended ones first, then the glowing ones
// (fire, explosions) added. Depends on the GL layer and the batcher.
#pragma once

#include <vector>

#include "platform/render/batcher.h"
#include "platform/render/components.h"

namespace sky {

class TextureCache;

class ParticlePass {
public:
    ParticlePass(Gl& gl, TextureCache& textures, Batcher& batch) : gl_(gl), textures_(textures), batch_(batch) {}
    // With the depth test on; leaves alpha blending on.
    void draw(const std::vector<ParticleEffect*>& effects, const View& view);

private:
    Gl& gl_;
    TextureCache& textures_;
    Batcher& batch_;
};

}  // namespace sky
