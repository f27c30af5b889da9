// The sky and the sea. The sea: sheets at sea level over the blocks of a height field's chunks
// that dip below it, in view and short of the fog's end, drawn as meshes after the ground. The
// sky: a gradient from the horizon's colour to the zenith's at the far plane, where nothing
// else was drawn. Depends on the GL layer, the mesh pass (its plane) and the terrain pass.
#pragma once

#include <vector>

#include "platform/render/batcher.h"
#include "platform/render/mesh_pass.h"
#include "platform/render/terrain_pass.h"

namespace sky {

class SkySeaPass {
public:
    SkySeaPass(Gl& gl, TextureCache& textures, MeshPass& meshes, TerrainPass& terrains, Batcher& batch)
        : gl_(gl), textures_(textures), meshes_(meshes), terrains_(terrains), batch_(batch) {}

    // The field's sea sheets into `out`; `seconds` (the game clock) scrolls the water.
    void addSea(const HeightField& field, const Mat4& model, const View& view, double seconds, std::vector<DrawItem>& out);
    void drawSky(const View& view);

private:
    void addSheet(const Mat4& model, const View& view, Vec2 at, Vec2 extent, float sea, Vec2 scroll, const GpuMesh& plane,
                  std::vector<DrawItem>& out);

    Gl& gl_;
    TextureCache& textures_;
    MeshPass& meshes_;
    TerrainPass& terrains_;
    Batcher& batch_;
};

}  // namespace sky
