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
        size_t chunks, levels;
        float chunkSize;  // over a 640-unit grid
    };
    for (Case c : {Case{65, 32, 4, 6, 320}, Case{66, 32, 9, 6, 640.0f * 32 / 65}, Case{9, 32, 1, 4, 640}, Case{2, 32, 1, 1, 640}}) {
        SCOPED_TRACE("n " + std::to_string(c.n));
        TerrainChunks t = buildTerrainChunks(grid(c.n, 0.5f), c.n, 640, c.chunkCells);
        ASSERT_EQ(t.chunks.size(), c.chunks);
        EXPECT_FLOAT_EQ(t.chunkSize, c.chunkSize);
        Vec3 lo(1e9f), hi(-1e9f);
        for (const TerrainChunk& k : t.chunks) {
            ASSERT_EQ(k.lods.size(), c.levels);
            // a chunk narrowed by the grid's edge may run out of coarser levels; the rest halve
            for (size_t l = 1; l < k.lods.size(); ++l) EXPECT_LE(k.lods[l].count, k.lods[l - 1].count);
            // the coarsest: two triangles and a skirt quad down each side
            EXPECT_EQ(k.lods.back().count, 30u);
            for (const auto& range : k.lods) {
                ASSERT_LE(range.first + range.count, t.indices.size());
                EXPECT_EQ(range.count % 3, 0u);
            }
            lo = glm::min(lo, k.boundsMin);
            hi = glm::max(hi, k.boundsMax);
        }
        // together the chunks span the whole grid, the highest sample included
        EXPECT_FLOAT_EQ(lo.x, 0);
        EXPECT_FLOAT_EQ(lo.z, 0);
        EXPECT_FLOAT_EQ(hi.x, 640);
        EXPECT_FLOAT_EQ(hi.z, 640);
        EXPECT_FLOAT_EQ(hi.y, 0.5f * float(c.n - 1));
        for (uint32_t i : t.indices) ASSERT_LT(i, t.vertices.size());
    }
}

TEST(TerrainChunks, SkirtsHangBelowTheChunkEdges) {
    TerrainChunks t = buildTerrainChunks(grid(33, 1), 33, 100, 32);
    ASSERT_EQ(t.chunks.size(), 1u);
    // 33 x 33 samples, then the ring of 128 edge samples again, dropped by the height range + 1
    ASSERT_EQ(t.vertices.size(), 33u * 33u + 128u);
    EXPECT_FLOAT_EQ(t.vertices[33 * 33].position.y, 0 - 33);
    EXPECT_FLOAT_EQ(t.chunks[0].boundsMin.y, -33);
}

TEST(TerrainChunks, LevelsHalveTheSamplesWithEachDoublingOfDistance) {
    struct Case {
        float distance;
        int level;
    };
    for (Case c : {Case{0, 0}, Case{200, 0}, Case{201, 1}, Case{400, 1}, Case{401, 2}, Case{1600, 3}, Case{1e6f, 5}})
        EXPECT_EQ(terrainLevel(c.distance, 100, 6), c.level) << c.distance;
    EXPECT_EQ(terrainLevel(1e6f, 100, 1), 0);
    EXPECT_EQ(terrainLevel(1e6f, 0, 6), 0);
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
