// The terrain pass: a height field's packed samples on the GPU once, then each frame the chunks
// in view at the coarsest level that strays less than a few pixels, nearest first, with skirts
// along the grid's edge. The sea pass reads the same chunks. Depends on the GL layer.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/pass.h"
#include "platform/render/scene_source.h"
#include "platform/render/terrain_chunks.h"

namespace sky {

class Engine;
class TextureCache;

// One height field's buffers and chunks, and the scratch of its last frame.
struct TerrainMesh {
    std::weak_ptr<Liveness> alive;
    uint64_t generation = 0;
    VertexArrayHandle array;
    BufferHandle vertices;
    BufferHandle indices;  // the triangles of the chunks in view, rewritten each frame
    std::vector<TerrainChunk> chunks;
    std::vector<ChunkShape> shapes;
    float chunkSize = 0;
    Vec3 grid{0};      // what unpacks a sample: cell size, height base and step
    float lowest = 0;  // the lowest sample drawn
    int columns = 0;   // chunks in a row of the grid
    std::vector<uint32_t> frameIndices;
    std::vector<int> frameLevels;  // each chunk's level this frame, -1 out of view
    struct Visible {
        uint32_t chunk;
        int level;
        float distance;
    };
    std::vector<Visible> frameVisible;
    std::vector<std::pair<Vec3, Vec3>> worldBoxes;
    Mat4 boxesModel{0};
};

class TerrainPass {
public:
    TerrainPass(Engine& engine, Gl& gl, TextureCache& textures, MeshShaders& shaders, InstanceBuffer& instances, RenderStats& stats)
        : engine_(engine), gl_(gl), textures_(textures), shaders_(shaders), instances_(instances), stats_(stats) {}
    void release();

    // The field's mesh, built (or taken from the preparation) when it is new or rebuilt;
    // nullptr for a field without a full grid.
    TerrainMesh* mesh(const HeightField& field);
    // `instance`: where the field's pose stands in this frame's instance buffer.
    void draw(const HeightField& field, const Mat4& model, const View& view, size_t instance, uint64_t frame);
    // A field gone with its scene takes its buffers with it.
    void prune();
    size_t count() const { return meshes_.size(); }

private:
    void free(TerrainMesh& m);

    Engine& engine_;
    Gl& gl_;
    TextureCache& textures_;
    MeshShaders& shaders_;
    InstanceBuffer& instances_;
    RenderStats& stats_;
    std::map<const void*, TerrainMesh> meshes_;
};

}  // namespace sky
