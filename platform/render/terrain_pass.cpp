#include "platform/render/terrain_pass.h"

#include <limits>

#include "platform/core/engine.h"
#include "platform/render/preparation.h"
#include "platform/render/texture_cache.h"

namespace sky {

namespace {

// How far (in pixels) a terrain chunk's coarser level may stray from the full grid on screen.
constexpr float kTerrainPixels = 3.0f;

}  // namespace

void TerrainPass::free(TerrainMesh& m) {
    gl_.destroy(m.array);
    gl_.destroy(m.vertices);
    gl_.destroy(m.indices);
    m.chunks.clear();
    m.shapes.clear();
    m.worldBoxes.clear();
}

void TerrainPass::release() {
    for (auto& [key, m] : meshes_) free(m);
    meshes_.clear();
}

void TerrainPass::prune() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.alive.expired()) {
            free(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
}

TerrainMesh* TerrainPass::mesh(const HeightField& field) {
    int n = field.samples;
    if (n < 2 || !field.heights || field.heights->size() < size_t(n) * size_t(n)) return nullptr;
    auto& slot = meshes_[field.key];
    if (slot.array && slot.generation == field.generation && !slot.alive.expired()) return &slot;
    free(slot);
    TerrainChunks data;
    auto* prepared = engine_.findService<RenderPreparation>();
    if (auto made = prepared ? prepared->takeTerrain(field.key, field.generation, field.alive) : std::nullopt) data = std::move(*made);
    else data = buildDrawnTerrain(*field.heights, n, field.size);
    slot.array = gl_.createVertexArray();
    slot.vertices = gl_.createBuffer();
    slot.indices = gl_.createBuffer();
    gl_.bindVertexArray(slot.array);
    gl_.bindVertexBuffer(slot.vertices);
    gl_.vertexData(data.vertices.data(), data.vertices.size() * sizeof(TerrainVertex), BufferUsage::Static);
    gl_.bindIndexBuffer(slot.indices);
    // column, row and height as whole numbers, the normal's x and z as fractions: the terrain
    // variant unpacks them with uGrid
    gl_.attribute(0, 3, AttribType::UnsignedShort, false, sizeof(TerrainVertex), offsetof(TerrainVertex, column));
    gl_.attribute(1, 2, AttribType::Byte, true, sizeof(TerrainVertex), offsetof(TerrainVertex, normalX));
    instances_.layout();
    gl_.bindVertexArray({});
    slot.chunkSize = data.chunkSize;
    slot.grid = Vec3(data.cell, data.heightBase, data.heightStep);
    slot.columns = data.columns;
    slot.chunks = std::move(data.chunks);
    slot.lowest = std::numeric_limits<float>::max();
    for (const TerrainChunk& c : slot.chunks) slot.lowest = std::min(slot.lowest, c.lowest);
    slot.shapes = std::move(data.shapes);
    slot.generation = field.generation;
    slot.alive = field.alive;
    return &slot;
}

void TerrainPass::draw(const HeightField& field, const Mat4& model, const View& view, size_t instance, uint64_t frame) {
    TerrainMesh* found = mesh(field);
    if (!found) return;
    TerrainMesh& slot = *found;
    ShaderVariant* p = shaders_.use(kMeshTerrain, view, frame);
    if (!p) return;
    float heightScale = glm::length(Vec3(model[1]));
    // chunks in view, each at the coarsest level that strays less than kTerrainPixels on
    // screen, nearest first so the depth test spares the rasteriser what lies behind
    using Visible = TerrainMesh::Visible;
    std::vector<Visible>& visible = slot.frameVisible;
    visible.clear();
    std::vector<int>& levels = slot.frameLevels;
    levels.assign(slot.chunks.size(), -1);
    // the chunks' boxes in the world, worked out again only when the terrain moves
    if (slot.worldBoxes.size() != slot.chunks.size() || slot.boxesModel != model) {
        slot.worldBoxes.resize(slot.chunks.size());
        for (size_t k = 0; k < slot.chunks.size(); ++k)
            transformBox(model, slot.chunks[k].boundsMin, slot.chunks[k].boundsMax, slot.worldBoxes[k].first, slot.worldBoxes[k].second);
        slot.boxesModel = model;
    }
    for (uint32_t k = 0; k < slot.chunks.size(); ++k) {
        const auto& c = slot.chunks[k];
        const auto& [lo, hi] = slot.worldBoxes[k];
        if (!view.frustum.touchesBox(lo, hi)) continue;
        float distance = glm::length(glm::clamp(view.position, lo, hi) - view.position);
        // past the end of the fog the ground is the sky's colour, which the clear already is
        if (distance >= view.fogEnd) continue;
        // through fog an error shows with less contrast, so it may be larger
        float clearness = std::max(1 - view.fogAt(distance), 0.05f);
        int level = terrainLevel(c.errors, distance, view.pixelsPerUnit * heightScale, kTerrainPixels / clearness);
        levels[k] = level;
        visible.push_back({k, level, distance});
    }
    if (visible.empty()) return;
    std::sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) { return a.distance < b.distance; });
    // one index list for the frame: the surfaces, each edge meeting a coarser neighbour on
    // its samples, then a skirt along the grid's edge only
    int rows = int(slot.chunks.size()) / std::max(slot.columns, 1);
    constexpr int kOutsideGrid = -2;  // -1: a chunk not drawn this frame
    auto neighbour = [&](const TerrainChunk& c, int edge) {
        int column = c.column + kEdgeStep[edge][0], row = c.row + kEdgeStep[edge][1];
        if (column < 0 || row < 0 || column >= slot.columns || row >= rows) return kOutsideGrid;
        return levels[size_t(row) * size_t(slot.columns) + size_t(column)];
    };
    std::vector<uint32_t>& out = slot.frameIndices;
    out.clear();
    for (const Visible& v : visible) {
        const TerrainChunk& c = slot.chunks[v.chunk];
        int around[4];
        for (int edge = 0; edge < 4; ++edge) around[edge] = neighbour(c, edge);
        appendChunkSurface(slot.shapes, c, v.level, around, out);
    }
    size_t surfaces = out.size();
    for (const Visible& v : visible) {
        const TerrainChunk& c = slot.chunks[v.chunk];
        if (!c.skirted) continue;
        const ChunkShape::Range& range = slot.shapes[c.shape].lods[size_t(v.level)];
        const auto& indices = slot.shapes[c.shape].indices;
        uint32_t from = range.first + range.count;
        for (int edge = 0; edge < 4; ++edge) {
            if (neighbour(c, edge) == kOutsideGrid)
                for (uint32_t i = from; i < from + range.skirt[edge]; ++i) out.push_back(c.firstVertex + indices[i]);
            from += range.skirt[edge];
        }
    }
    size_t skirts = out.size() - surfaces;
    gl_.bindVertexArray(slot.array);
    gl_.bindIndexBuffer(slot.indices);
    gl_.indexData(out.data(), out.size() * sizeof(uint32_t), BufferUsage::Stream);
    instances_.bind(instance);

    // sand only along a shore (dry land at sea level stays grass), rock on steep slopes and
    // on the upper part of real hills
    bool sea = slot.lowest < field.seaLevel;
    float seaY = (model * Vec4(0, field.seaLevel, 0, 1)).y;
    float base = (model * Vec4(0, 0, 0, 1)).y;
    float span = (model * Vec4(0, field.height, 0, 1)).y - base;
    Vec2 rockBand = span > 1 ? Vec2(base + span * 0.6f, base + span * 0.85f) : Vec2(1e4f, 2e4f);
    const int* loc = p->locations.data();
    gl_.uniform(loc[kTerrain], Vec3(seaY, sea ? 1.0f : 0.0f, rockBand.x));
    gl_.uniform(loc[kRockTop], rockBand.y);
    gl_.uniform(loc[kGrid], slot.grid);
    gl_.bindTexture(textures_.named("ground"));
    // the ground and its skirts at their true depth (meshes are pulled forward instead, see the
    // renderer's frame): a skirt pushed back by its depth slope, standing on edge, would sink
    // behind the hills it closes, and one left where it is would show over a pushed-back ground
    gl_.polygonOffset(false);
    // the ground is seen from above only; skirts from either side
    gl_.faces(frontFaces(model));
    gl_.drawIndexedInstanced(surfaces, 0, 1);
    gl_.faces(Faces::Both);
    if (skirts > 0) gl_.drawIndexedInstanced(skirts, surfaces, 1);
    stats_.drawCalls += 1 + (skirts > 0);
    stats_.terrainTriangles += out.size() / 3;
}

}  // namespace sky
