// The drawn form of a heightfield: square chunks, each with its bounds and index ranges for
// every level of detail (every 1st, 2nd, 4th ... sample), and a skirt hanging from its edges
// that hides the cracks where neighbours of different levels meet. Also the view frustum test
// the renderer culls chunks and meshes with. No GL here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/mesh.h"

namespace sky {

struct TerrainChunk {
    Vec3 boundsMin{0}, boundsMax{0};  // local
    struct Range {
        uint32_t first = 0, count = 0;  // into TerrainChunks::indices
        uint32_t skirt = 0;             // the last `skirt` of them: the skirt's triangles
    };
    std::vector<Range> lods;  // [0]: every sample
};

struct TerrainChunks {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<TerrainChunk> chunks;
    float chunkSize = 0;  // local units along a side
};

// Chunks of up to `chunkCells` cells a side over an n x n grid spanning `size`; uv repeats
// every `uvPeriod` units. Levels go down to a step of `chunkCells` (two triangles a chunk).
TerrainChunks buildTerrainChunks(const std::vector<float>& heights, int n, float size, int chunkCells = 32,
                                 float uvPeriod = 8);

// The level of detail for a chunk `distance` away: each doubling of the distance beyond two
// chunk sizes halves the samples, up to `levels` - 1.
int terrainLevel(float distance, float chunkSize, int levels);

struct Frustum {
    Vec4 planes[6];  // inside: dot(plane.xyz, p) + plane.w >= 0
    bool touchesBox(Vec3 min, Vec3 max) const;
    bool touchesSphere(Vec3 centre, float radius) const;
};
Frustum frustumOf(const Mat4& viewProjection);

// The world-space box around a local box under `model`.
void transformBox(const Mat4& model, Vec3 min, Vec3 max, Vec3& outMin, Vec3& outMax);

}  // namespace sky
