// The drawn form of a heightfield: square chunks, each with its bounds and index ranges for
// every level of detail (every 1st, 2nd, 4th ... sample), a skirt along the grid's edge, and
// the chunk's triangles as drawn beside neighbours of other levels, which meet without cracks.
// Also the view frustum test the renderer culls chunks and meshes with. No GL here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/math.h"
#include "platform/render/mesh.h"

namespace sky {

// The triangles of a chunk of one size, numbered from the chunk's first vertex: every chunk of
// that size shares them, so the grid's index data is that of a few chunks, not of all of them.
struct ChunkShape {
    int columns = 0, rows = 0;  // cells
    std::vector<uint32_t> indices;
    struct Range {
        uint32_t first = 0, count = 0;  // into indices: the surface's triangles
        // then the skirt's along each edge: low row, high column, high row, low column; they
        // number skirt samples only chunks with `skirted` set have
        uint32_t skirt[4] = {};
        uint32_t skirtEnd() const { return first + count + skirt[0] + skirt[1] + skirt[2] + skirt[3]; }
    };
    std::vector<Range> lods;  // [0]: every sample
};

// The four edges of a chunk, in the order the skirt runs: the chunk beyond each is (dc, dr) away.
constexpr int kEdgeStep[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

struct TerrainChunk {
    Vec3 boundsMin{0}, boundsMax{0};  // local, the skirt included
    float lowest = 0;                 // its lowest sample, the skirt left out
    uint32_t firstVertex = 0;         // its samples, then (if skirted) its skirt's, in TerrainChunks::vertices
    bool skirted = false;             // on the grid's edge: only these have skirt samples
    uint32_t shape = 0;               // into TerrainChunks::shapes
    int column = 0, row = 0;          // of the chunk grid
    // for each level, how far (in height) its surface strays from the full grid's at most;
    // never less than the level before's
    std::vector<float> errors;
};

// A drawn terrain sample, packed in 8 bytes (the ground is most of what the GL holds): its
// place on the grid, its height in steps of TerrainChunks::heightStep above heightBase, and its
// normal's x and z in 127ths (the ground faces up, so y is what makes it a unit). Its texture
// coordinates follow from where it is, so it carries none.
struct TerrainVertex {
    uint16_t column = 0, row = 0;
    uint16_t height = 0;
    int8_t normalX = 0, normalZ = 0;
};
static_assert(sizeof(TerrainVertex) == 8 && offsetof(TerrainVertex, height) == 4 && offsetof(TerrainVertex, normalX) == 6,
              "the GL reads it with this layout");

struct TerrainChunks {
    std::vector<TerrainVertex> vertices;
    std::vector<ChunkShape> shapes;
    std::vector<TerrainChunk> chunks;
    float chunkSize = 0;  // local units along a side
    int columns = 0;      // chunks in a row of the grid; chunks[] goes row by row
    float cell = 0;        // local units between samples
    float heightBase = 0;  // the height of step 0: the lowest sample drawn, skirts included
    float heightStep = 1;  // a 65535th of the span from heightBase to the highest sample
    const ChunkShape& shapeOf(const TerrainChunk& c) const { return shapes[c.shape]; }
    float heightOf(uint16_t steps) const { return heightBase + heightStep * float(steps); }
    Vec3 positionOf(const TerrainVertex& v) const {
        return Vec3(cell * float(v.column), heightOf(v.height), cell * float(v.row));
    }
};

// Chunks of up to `chunkCells` cells a side over an n x n grid spanning `size`. Levels go down
// to a step of `chunkCells` (two triangles a chunk).
// The renderer hangs skirts only along the grid's edge; neighbours meet by appendChunkSurface.
TerrainChunks buildTerrainChunks(const std::vector<float>& heights, int n, float size, int chunkCells = 32);

// The ground as the renderer draws it: a grid finer than kMaxTerrainSide a side is drawn coarser,
// in chunks about half a kilometre across — fine enough to cull what lies behind and to coarsen
// what lies far (all in view go in one draw, so their number costs no calls).
TerrainChunks buildDrawnTerrain(const std::vector<float>& heights, int n, float size);

// The surface triangles of chunk `c` at `level` (its shape in `shapes`), numbered into
// TerrainChunks::vertices, appended to `out`. Along an edge whose neighbour is drawn coarser
// (`neighbourLevels[edge]`, in kEdgeStep's order; negative for none), the samples the neighbour
// skips are moved along the edge onto ones it keeps: the edge then runs through the neighbour's
// samples, so the two meet without a crack or a skirt, and the triangles that fold away (no
// area left) are left out.
void appendChunkSurface(const std::vector<ChunkShape>& shapes, const TerrainChunk& c, int level,
                        const int neighbourLevels[4], std::vector<uint32_t>& out);

// The coarsest level whose error, seen from `distance` away, stays within `tolerance` pixels
// on a screen where a unit at distance 1 is `pixelsPerUnit` across.
int terrainLevel(const std::vector<float>& errors, float distance, float pixelsPerUnit, float tolerance);

struct Frustum {
    Vec4 planes[6];  // inside: dot(plane.xyz, p) + plane.w >= 0
    bool touchesBox(Vec3 min, Vec3 max) const;
    bool touchesSphere(Vec3 centre, float radius) const;
};
Frustum frustumOf(const Mat4& viewProjection);

// The world-space box around a local box under `model`.
void transformBox(const Mat4& model, Vec3 min, Vec3 max, Vec3& outMin, Vec3& outMax);

}  // namespace sky
