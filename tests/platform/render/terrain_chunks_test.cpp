// Terrain chunks, their levels of detail and the frustum test the renderer culls with.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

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
            for (uint32_t i : shape.indices) ASSERT_LT(k.firstVertex + i, t.vertices.size());
            // the grid is a plane, which every level draws exactly
            for (float e : k.errors) EXPECT_NEAR(e, 0, 1e-4f);
            lo = glm::min(lo, k.boundsMin);
            hi = glm::max(hi, k.boundsMax);
        }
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
    EXPECT_FLOAT_EQ(t.vertices[33 * 33].position.y, 0 - 1);
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -1);
    // a bump on the low edge, skipped by the coarser levels: twice its height, plus the margin
    std::vector<float> bumped = grid(33);
    bumped[3] = 2;
    t = buildTerrainChunks(bumped, 33, 100, 32);
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -5);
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
