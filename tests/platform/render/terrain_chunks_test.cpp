// Terrain chunks, their levels of detail and the frustum test the renderer culls with.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "platform/render/components.h"
#include "platform/render/renderer.h"
#include "platform/render/terrain_chunks.h"

namespace sky {
namespace {

std::vector<float> grid(int n, float slope = 0) {
    std::vector<float> h(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) h[size_t(r) * size_t(n) + size_t(c)] = slope * float(c);
    return h;
}

TEST(TerrainChunks, CoverTheGridWithEveryLevelDownToTwoTriangles) {
    struct Case {
        int n, chunkCells;
        size_t chunks, levels, shapes;
        float chunkSize;  // over a 640-unit grid
    };
    for (Case c : {Case{65, 32, 4, 6, 1, 320}, Case{66, 32, 9, 6, 4, 640.0f * 32 / 65}, Case{9, 32, 1, 4, 1, 640},
                   Case{2, 32, 1, 1, 1, 640}}) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        TerrainChunks t = buildTerrainChunks(grid(c.n, 0.5f), c.n, 640, c.chunkCells);
        ASSERT_EQ(t.chunks.size(), c.chunks);
        // chunks of one size share their triangles: a full one, and the narrow ones at the edges
        EXPECT_EQ(t.shapes.size(), c.shapes);
        EXPECT_FLOAT_EQ(t.chunkSize, c.chunkSize);
        Vec3 lo(1e9f), hi(-1e9f);
        size_t samples = 0;
        for (const TerrainChunk& k : t.chunks) {
            const ChunkShape& shape = t.shapeOf(k);
            ASSERT_EQ(shape.lods.size(), c.levels);
            ASSERT_EQ(k.errors.size(), c.levels);
            // a chunk narrowed by the grid's edge may run out of coarser levels; the rest halve
            for (size_t l = 1; l < shape.lods.size(); ++l) EXPECT_LE(shape.lods[l].count, shape.lods[l - 1].count);
            // the coarsest: two triangles and a skirt quad down each side
            EXPECT_EQ(shape.lods.back().count, 6u);
            for (uint32_t side : shape.lods.back().skirt) EXPECT_EQ(side, 6u);
            for (const auto& range : shape.lods) {
                ASSERT_LE(range.skirtEnd(), shape.indices.size());
                EXPECT_EQ(range.count % 3, 0u);
            }
            // chunks inside the grid carry no skirt samples, so only those on its edge may use
            // the shape's skirt triangles
            for (const auto& range : shape.lods)
                for (uint32_t i = range.first; i < (k.skirted ? range.skirtEnd() : range.first + range.count); ++i)
                    ASSERT_LT(k.firstVertex + shape.indices[i], t.vertices.size());
            bool onEdge = k.column == 0 || k.row == 0 || k.column == t.columns - 1 ||
                          k.row == int(t.chunks.size()) / t.columns - 1;
            EXPECT_EQ(k.skirted, onEdge);
            samples += size_t(shape.columns + 1) * size_t(shape.rows + 1) +
                       (k.skirted ? size_t(2 * (shape.columns + shape.rows)) : 0);
            // the grid is a plane, which every level draws exactly
            for (float e : k.errors) EXPECT_NEAR(e, 0, 1e-4f);
            lo = glm::min(lo, k.boundsMin);
            hi = glm::max(hi, k.boundsMax);
        }
        EXPECT_EQ(samples, t.vertices.size());
        // together the chunks span the whole grid, the highest sample included
        EXPECT_FLOAT_EQ(lo.x, 0);
        EXPECT_FLOAT_EQ(lo.z, 0);
        EXPECT_FLOAT_EQ(hi.x, 640);
        EXPECT_FLOAT_EQ(hi.z, 640);
        EXPECT_FLOAT_EQ(hi.y, 0.5f * float(c.n - 1));
    }
}

TEST(TerrainChunks, EachLevelKnowsHowFarItStraysFromTheGrid) {
    // one peak of height 8 on a sample that only the finest level keeps
    std::vector<float> h = grid(17);
    h[5 * 17 + 5] = 8;
    TerrainChunks t = buildTerrainChunks(h, 17, 160, 16);
    ASSERT_EQ(t.chunks.size(), 1u);
    const std::vector<float>& errors = t.chunks[0].errors;
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_FLOAT_EQ(errors[0], 0);
    EXPECT_FLOAT_EQ(errors[1], 8);
    for (size_t l = 2; l < errors.size(); ++l) EXPECT_GE(errors[l], errors[l - 1]);
    // the peak lies inside: the edges are flat, so the skirt is a strip one unit deep
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -1);
}

TEST(TerrainChunks, SkirtsHangBelowTheChunkEdgesByWhatTheirLevelsCanMiss) {
    // a slope is drawn exactly at every level: its skirt only needs the one unit of margin
    TerrainChunks t = buildTerrainChunks(grid(33, 1), 33, 100, 32);
    ASSERT_EQ(t.chunks.size(), 1u);
    // 33 x 33 samples, then the ring of 128 edge samples again
    ASSERT_EQ(t.vertices.size(), 33u * 33u + 128u);
    EXPECT_FLOAT_EQ(t.positionOf(t.vertices[33 * 33]).y, 0 - 1);
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -1);
    // a bump on the low edge, skipped by the coarser levels: twice its height, plus the margin
    std::vector<float> bumped = grid(33);
    bumped[3] = 2;
    t = buildTerrainChunks(bumped, 33, 100, 32);
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -5);
}

// The samples of chunk `k`, as (column, row) in the order they are stored: its grid row by row,
// then (on the grid's edge) its skirt under the edge ring, anticlockwise from its first corner.
std::vector<std::pair<int, int>> storedSamples(const TerrainChunks& t, const TerrainChunk& k) {
    const ChunkShape& shape = t.shapeOf(k);
    int c0 = int(k.boundsMin.x / t.cell + 0.5f), r0 = int(k.boundsMin.z / t.cell + 0.5f);
    int c1 = c0 + shape.columns, r1 = r0 + shape.rows;
    std::vector<std::pair<int, int>> out;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) out.emplace_back(c, r);
    if (!k.skirted) return out;
    for (int c = c0; c < c1; ++c) out.emplace_back(c, r0);
    for (int r = r0; r < r1; ++r) out.emplace_back(c1, r);
    for (int c = c1; c > c0; --c) out.emplace_back(c, r1);
    for (int r = r1; r > r0; --r) out.emplace_back(c0, r);
    return out;
}

TEST(TerrainChunks, SamplesPackedInEightBytesComeBackWithinHalfAStep) {
    struct Case {
        const char* name;
        float low, high;  // the heights' span
    };
    for (Case c : {Case{"hills", -30, 400}, Case{"flat", 7, 7}, Case{"deep", -2000, -1990}}) {
        SCOPED_TRACE(c.name);
        const int n = 65;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> height(c.low, c.high);
        std::vector<float> heights(size_t(n) * size_t(n));
        for (float& h : heights) h = height(random);
        TerrainChunks t = buildTerrainChunks(heights, n, 1280, 16);
        ASSERT_FALSE(t.chunks.empty());
        EXPECT_NEAR(t.heightBase + 65535 * t.heightStep, c.high, 1e-3f * std::max(1.0f, std::abs(c.high)));
        float worst = 0;
        int lowestStep = 65535, skirts = 0;
        for (const TerrainChunk& k : t.chunks) {
            auto places = storedSamples(t, k);
            float dropLow = 1e30f, dropHigh = -1e30f;
            size_t surface = size_t(t.shapeOf(k).columns + 1) * size_t(t.shapeOf(k).rows + 1);
            for (size_t i = 0; i < places.size(); ++i) {
                const TerrainVertex& v = t.vertices[k.firstVertex + i];
                auto [col, row] = places[i];
                ASSERT_EQ(v.column, col);
                ASSERT_EQ(v.row, row);
                Vec3 p = t.positionOf(v);
                EXPECT_FLOAT_EQ(p.x, t.cell * float(col));
                EXPECT_FLOAT_EQ(p.z, t.cell * float(row));
                // inside the bounds the culling uses
                ASSERT_GE(p.y, k.boundsMin.y);
                ASSERT_LE(p.y, k.boundsMax.y);
                lowestStep = std::min(lowestStep, int(v.height));
                float exact = heights[size_t(row) * size_t(n) + size_t(col)];
                if (i < surface) {
                    worst = std::max(worst, std::abs(p.y - exact));
                } else {
                    // a skirt hangs its chunk's one drop, at least a unit of margin, under the
                    // samples above it
                    ++skirts;
                    float drop = exact - p.y;
                    ASSERT_GE(drop, 1 - t.heightStep) << col << "," << row;
                    dropLow = std::min(dropLow, drop);
                    dropHigh = std::max(dropHigh, drop);
                }
            }
            if (k.skirted) {
                EXPECT_LE(dropHigh - dropLow, t.heightStep * 1.01f + std::abs(c.high) * 2e-6f);
            }
        }
        EXPECT_GT(skirts, 0);
        EXPECT_EQ(lowestStep, 0) << "step 0 is the lowest sample drawn";
        EXPECT_LE(worst, t.heightStep * 0.5f + std::abs(c.high) * 1e-6f);
    }
}

TEST(TerrainChunks, SamplesThatAreNotNumbersDoNotSpoilTheOthers) {
    const int n = 33;
    std::vector<float> heights = grid(n, 0.25f);
    heights[0] = std::numeric_limits<float>::quiet_NaN();
    heights[40] = std::numeric_limits<float>::infinity();
    TerrainChunks t = buildTerrainChunks(heights, n, 320, 32);
    ASSERT_EQ(t.chunks.size(), 1u);
    EXPECT_TRUE(std::isfinite(t.heightBase));
    EXPECT_TRUE(std::isfinite(t.heightStep) && t.heightStep > 0);
    const TerrainVertex& v = t.vertices[5 * n + 20];  // away from both
    EXPECT_NEAR(t.positionOf(v).y, heights[5 * n + 20], t.heightStep);
}

TEST(TerrainChunks, PackedNormalsFaceUpTheSlopeTheyStandOn) {
    struct Case {
        float dx, dz;  // the slope: height per unit along x and along z
    };
    for (Case c : {Case{0, 0}, Case{0.5f, 0}, Case{0, -0.5f}, Case{1, 1}, Case{-2, 0.3f}, Case{3, -3}}) {
        SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dz));
        const int n = 17;
        const float size = 160, cell = size / float(n - 1);
        std::vector<float> heights(size_t(n) * size_t(n));
        for (int r = 0; r < n; ++r)
            for (int col = 0; col < n; ++col)
                heights[size_t(r) * size_t(n) + size_t(col)] = c.dx * cell * float(col) + c.dz * cell * float(r);
        TerrainChunks t = buildTerrainChunks(heights, n, size, 16);
        ASSERT_EQ(t.chunks.size(), 1u);
        Vec3 exact = glm::normalize(Vec3(-c.dx, 1, -c.dz));
        // away from the grid's edge, where the slope is measured across a sample on each side
        for (const TerrainVertex& v : t.vertices) {
            if (v.column == 0 || v.row == 0 || v.column == n - 1 || v.row == n - 1) continue;
            float nx = float(v.normalX) / 127, nz = float(v.normalZ) / 127;
            ASSERT_NEAR(nx, exact.x, 0.5f / 127 + 1e-5f);
            ASSERT_NEAR(nz, exact.z, 0.5f / 127 + 1e-5f);
            // what the shader rebuilds
            float ny = std::sqrt(std::max(1 - nx * nx - nz * nz, 0.0f));
            ASSERT_NEAR(ny, exact.y, 0.03f);
        }
    }
}

// How often each edge of `triangles` is used, by where its ends lie (chunks keep their own
// copies of shared samples; a skirt sample lies under one), and how many edges are not used
// once on the rim and twice inside.
// `area` sums the triangles' areas; `up` counts those wound with the ground's normal up.
int openEdges(const TerrainChunks& t, const std::vector<uint32_t>& triangles, float side, double& area, int& up) {
    using Point = std::tuple<float, float, float>;
    std::map<std::pair<Point, Point>, int> uses;
    area = 0;
    up = 0;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        Vec3 p[3] = {t.positionOf(t.vertices[triangles[i]]), t.positionOf(t.vertices[triangles[i + 1]]),
                     t.positionOf(t.vertices[triangles[i + 2]])};
        double cross = double(p[1].x - p[0].x) * double(p[2].z - p[0].z) - double(p[2].x - p[0].x) * double(p[1].z - p[0].z);
        area += std::abs(cross) / 2;
        up += cross < 0;
        for (int e = 0; e < 3; ++e) {
            const Vec3 &a = p[e], &b = p[(e + 1) % 3];
            uses[std::minmax(Point{a.x, a.z, a.y}, Point{b.x, b.z, b.y})]++;
        }
    }
    int open = 0;
    for (const auto& [edge, count] : uses) {
        auto [ax, az, ay] = edge.first;
        auto [bx, bz, by] = edge.second;
        bool rim = (ax == bx && (ax == 0 || ax == side)) || (az == bz && (az == 0 || az == side));
        open += count != (rim ? 1 : 2);
    }
    return open;
}

// The surfaces of chunks drawn at mixed levels, each told its neighbours' levels, tile the grid:
// every inner edge is shared by exactly two triangles, all face up, and together they cover
// the grid once. Told nothing of their neighbours, the same chunks leave cracks.
TEST(TerrainChunks, NeighboursAtOtherLevelsMeetWithoutCracks) {
    // 71 cells in chunks of 8 (the last column and row 7 wide); 65 in chunks of 16 (the last 1 wide)
    for (auto [n, cells, columns] : {std::tuple{72, 8, 9}, std::tuple{66, 16, 5}}) {
        SCOPED_TRACE("n " + std::to_string(n));
        const float side = 10.0f * float(n - 1);
        std::vector<float> heights(size_t(n) * size_t(n));
        for (size_t i = 0; i < heights.size(); ++i) heights[i] = float((i * 7919) % 13);
        TerrainChunks t = buildTerrainChunks(heights, n, side, cells);
        ASSERT_EQ(t.columns, columns);
        int rows = int(t.chunks.size()) / t.columns;
        auto surfaces = [&](const std::vector<int>& levels, bool toldNeighbours) {
            std::vector<uint32_t> out;
            for (size_t k = 0; k < t.chunks.size(); ++k) {
                const TerrainChunk& c = t.chunks[k];
                int around[4];
                for (int e = 0; e < 4; ++e) {
                    int col = c.column + kEdgeStep[e][0], row = c.row + kEdgeStep[e][1];
                    bool inside = col >= 0 && row >= 0 && col < t.columns && row < rows;
                    around[e] = toldNeighbours && inside ? levels[size_t(row) * size_t(t.columns) + size_t(col)] : -1;
                }
                appendChunkSurface(t.shapes, c, levels[k], around, out);
            }
            return out;
        };
        std::mt19937 random(7);
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            std::vector<int> levels(t.chunks.size(), 0);
            if (trial > 0)
                for (int& l : levels) l = int(random() % t.shapes[0].lods.size());
            std::vector<uint32_t> drawn = surfaces(levels, true);
            double area = 0;
            int up = 0;
            EXPECT_EQ(openEdges(t, drawn, side, area, up), 0);
            EXPECT_EQ(up, int(drawn.size() / 3));
            EXPECT_NEAR(area, double(side) * double(side), 1e-3);
            if (trial > 0) {
                EXPECT_GT(openEdges(t, surfaces(levels, false), side, area, up), 0) << "mixed levels crack unless stitched";
            }
        }
    }
}

TEST(TerrainChunks, TheLevelIsTheCoarsestWhoseErrorStaysWithinTheTolerance) {
    // 600 pixels a unit at distance 1, 3 pixels allowed: a level may miss by distance / 200
    const std::vector<float> errors = {0, 1, 4, 9};
    struct Case {
        float distance;
        int level;
    };
    for (Case c : {Case{0, 0}, Case{100, 0}, Case{200, 1}, Case{799, 1}, Case{800, 2}, Case{1800, 3}, Case{1e6f, 3}})
        EXPECT_EQ(terrainLevel(errors, c.distance, 600, 3), c.level) << c.distance;
    EXPECT_EQ(terrainLevel({}, 1e6f, 600, 3), 0);
    EXPECT_EQ(terrainLevel({0}, 1e6f, 600, 3), 0);
}

TEST(Frustum, KeepsWhatTheCameraSeesAndDropsTheRest) {
    // a camera at the origin looking along +z, as the renderer builds it
    Camera camera;
    camera.fieldOfView = 60;
    camera.near = 0.5f;
    camera.far = 1000;
    Mat4 pose = cameraPose(Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    Frustum f = frustumOf(cameraViewProjection(camera, pose, 16.0f / 9.0f));
    struct Case {
        Vec3 centre;
        float radius;
        bool seen;
    };
    for (Case c : {Case{{0, 0, 100}, 1, true}, Case{{0, 0, -100}, 1, false}, Case{{0, 0, -100}, 150, true},
                   Case{{500, 0, 100}, 1, false}, Case{{0, 0, 1100}, 1, false}, Case{{0, 0, 1000.5f}, 1, true},
                   Case{{0, 0, 0.1f}, 0.1f, false}}) {
        EXPECT_EQ(f.touchesSphere(c.centre, c.radius), c.seen) << c.centre.x << "," << c.centre.z;
        EXPECT_EQ(f.touchesBox(c.centre - Vec3(c.radius), c.centre + Vec3(c.radius)), c.seen)
            << c.centre.x << "," << c.centre.z;
    }
    Vec3 lo, hi;
    transformBox(glm::translate(Mat4(1), Vec3(10, 0, 0)) * glm::scale(Mat4(1), Vec3(2, 1, -3)), Vec3(0), Vec3(1), lo, hi);
    EXPECT_EQ(lo, Vec3(10, 0, -3));
    EXPECT_EQ(hi, Vec3(12, 1, 0));
}

}  // namespace
}  // namespace sky
