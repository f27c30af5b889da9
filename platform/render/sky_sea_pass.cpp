#include "platform/render/sky_sea_pass.h"

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/texture_cache.h"

namespace sky {

// A software rasteriser still pays for every hidden pixel of a sheet drawn under the ground.
// Fog is worked out at the corners, so sheets stay within about 2 km and the fog's start: a
// single sheet the size of the island (24 km) took the fog of corners 12 km out and showed the
// water under the camera in the horizon's colour.
void SkySeaPass::addSea(const HeightField& field, const Mat4& model, const View& view, double seconds, std::vector<DrawItem>& out) {
    TerrainMesh* found = terrains_.mesh(field);
    if (!found) return;
    TerrainMesh& slot = *found;
    if (slot.lowest >= field.seaLevel || slot.columns < 1) return;
    const GpuMesh* plane = meshes_.primitive("plane");
    if (!plane) return;
    // the largest sheet, in local units
    float scale = std::max(largestScale(model), 1e-6f);
    float most = std::clamp(view.fogStart, 250.0f, 2000.0f) / scale;
    const int block = std::max(1, int(most / std::max(slot.chunkSize, 1e-3f)));
    const int columns = slot.columns, rows = int(slot.chunks.size()) / columns;
    const float sea = field.seaLevel;
    Vec2 scroll(float(seconds * 0.01), 0);
    constexpr float kFar = std::numeric_limits<float>::max();
    for (int r0 = 0; r0 < rows; r0 += block)
        for (int c0 = 0; c0 < columns; c0 += block) {
            bool wet = false;
            Vec2 lo(kFar), hi(-kFar);
            for (int r = r0; r < std::min(rows, r0 + block); ++r)
                for (int c = c0; c < std::min(columns, c0 + block); ++c) {
                    const TerrainChunk& chunk = slot.chunks[size_t(r) * size_t(columns) + size_t(c)];
                    wet |= chunk.lowest < sea;
                    lo = glm::min(lo, Vec2(chunk.boundsMin.x, chunk.boundsMin.z));
                    hi = glm::max(hi, Vec2(chunk.boundsMax.x, chunk.boundsMax.z));
                }
            if (!wet) continue;
            // a chunk wider than a sheet may be is cut into several
            int across = std::max(1, int(std::ceil((hi.x - lo.x) / most))), along = std::max(1, int(std::ceil((hi.y - lo.y) / most)));
            Vec2 piece((hi.x - lo.x) / float(across), (hi.y - lo.y) / float(along));
            for (int j = 0; j < along; ++j)
                for (int i = 0; i < across; ++i)
                    addSheet(model, view, Vec2(lo.x + piece.x * float(i), lo.y + piece.y * float(j)), piece, sea, scroll, *plane, out);
        }
}

void SkySeaPass::addSheet(const Mat4& model, const View& view, Vec2 at, Vec2 extent, float sea, Vec2 scroll, const GpuMesh& plane,
                          std::vector<DrawItem>& out) {
    Vec3 lo(at.x, sea, at.y), hi(at.x + extent.x, sea, at.y + extent.y);
    Vec3 worldLo, worldHi;
    transformBox(model, lo, hi, worldLo, worldHi);
    if (!view.frustum.touchesBox(worldLo, worldHi)) return;
    if (glm::length(glm::clamp(view.position, worldLo, worldHi) - view.position) >= view.fogEnd) return;
    // a hair wider than its piece, so neighbouring sheets leave no crack between them
    Vec3 size = (hi - lo) * 1.002f, corner = (lo + hi - size) * 0.5f;
    Mat4 sheet = model * glm::translate(Mat4(1), (lo + hi) * 0.5f) * glm::scale(Mat4(1), Vec3(size.x / 10, 1, size.z / 10));
    // the water repeats every 40 units, running on from sheet to sheet
    out.push_back(DrawItem{&plane, textures_.named("water"),
                           makeInstance(sheet, Color{0.85f, 0.9f, 1, 1}, Vec2(size.x, size.z) / 40.0f, Vec2(corner.x, corner.z) / 40.0f + scroll),
                           0});
}

// Horizon colour below the horizon line, fading to the zenith colour above, at the far plane
// so the depth test leaves only the uncovered pixels to shade.
void SkySeaPass::drawSky(const View& view) {
    Vec3 flat(view.forward.x, 0, view.forward.z);
    float horizonY = view.forward.y > 0 ? -1.0f : 1.0f;
    if (glm::length(flat) > 1e-4f) {
        Vec4 clip = view.viewProj * Vec4(view.position + glm::normalize(flat) * view.farPlane * 0.5f, 1);
        if (clip.w > 0) horizonY = std::clamp(clip.y / clip.w, -1.0f, 1.0f);
    }
    if (horizonY >= 1.0f) return;
    gl_.depthWrite(false);
    batch_.begin(Mat4(1));
    batch_.gradient(Vec2(-1, horizonY), Vec2(1, 1), view.horizon, view.zenith, 1.0f);
    batch_.flush();
    gl_.depthWrite(true);
}

}  // namespace sky
