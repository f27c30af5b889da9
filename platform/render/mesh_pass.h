// The mesh pass: mesh renderers become draw items — the parts of models each their own, those
// out of view or smaller than a pixel dropped, round primitives at the level of detail their
// size on screen needs — and neighbours of one mesh and texture go in one instanced draw.
// Depends on the GL layer and the pass's shared types.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/components.h"
#include "platform/render/gl.h"
#include "platform/render/pass.h"

namespace sky {

class Engine;
class TextureCache;

// A mesh on the GPU: vertices, triangles and the instance attributes laid out.
struct GpuMesh {
    VertexArrayHandle array;
    BufferHandle vertices, indices;
    size_t count = 0;  // indices
};

struct DrawItem {
    const GpuMesh* mesh;
    TextureHandle texture;  // none: plain colour
    Instance instance;
    float distance;  // transparent ones: from the camera
    Faces faces = Faces::Both;
};

// A mesh renderer seen in the scene walk, at its world pose.
struct MeshDraw {
    const MeshRenderer* renderer;
    Mat4 model;
};

class MeshPass {
public:
    MeshPass(Engine& engine, Gl& gl, TextureCache& textures, MeshShaders& shaders, InstanceBuffer& instances, RenderLog& log,
             RenderStats& stats)
        : engine_(engine), gl_(gl), textures_(textures), shaders_(shaders), instances_(instances), log_(log), stats_(stats) {}
    void release();

    // Uploaded on first use, by kind and level; nullptr for a name that is no primitive.
    const GpuMesh* primitive(std::string_view name, int level = 0);

    // The draw items of what the walk saw, opaque and transparent apart, both in the order
    // they are to be drawn in: opaque ones by state, transparent ones back to front.
    void collect(const std::vector<MeshDraw>& seen, const View& view, std::vector<DrawItem>& opaque,
                 std::vector<DrawItem>& transparent);
    static void sort(std::vector<DrawItem>& opaque, std::vector<DrawItem>& transparent);
    // Items drawn in their order; `base` is where their instances start in the instance buffer.
    void draw(const std::vector<DrawItem>& items, size_t base, const View& view, uint64_t frame);

private:
    GpuMesh upload(const MeshData& data);
    const Model* model(const std::string& name);

    Engine& engine_;
    Gl& gl_;
    TextureCache& textures_;
    MeshShaders& shaders_;
    InstanceBuffer& instances_;
    RenderLog& log_;
    RenderStats& stats_;
    GpuMesh primitives_[kPrimitiveKinds][kPrimitiveLevels] = {};
    std::map<std::string, std::optional<Model>, std::less<>> models_;
};

}  // namespace sky
