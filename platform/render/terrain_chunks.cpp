#include "platform/render/terrain_chunks.h"

#include <algorithm>
#include <cmath>

namespace sky {

TerrainChunks buildTerrainChunks(const std::vector<float>& heights, int n, float size, int chunkCells, float uvPeriod) {
    TerrainChunks out;
    if (n < 2 || heights.size() < size_t(n) * size_t(n)) return out;
    chunkCells = std::clamp(chunkCells, 1, n - 1);
    // a power of two, so every level's step divides the chunk
    int cells = 1;
    while (cells * 2 <= chunkCells) cells *= 2;
    float cell = size / float(n - 1);
    out.chunkSize = cell * float(cells);
    auto h = [&](int c, int r) {
        c = std::clamp(c, 0, n - 1);
        r = std::clamp(r, 0, n - 1);
        return heights[size_t(r) * size_t(n) + size_t(c)];
    };
    auto vertex = [&](int c, int r, float drop) {
        Vertex v;
        v.position = Vec3(cell * float(c), h(c, r) - drop, cell * float(r));
        Vec3 normal(-(h(c + 1, r) - h(c - 1, r)) / (2 * cell), 1, -(h(c, r + 1) - h(c, r - 1)) / (2 * cell));
        v.normal = glm::normalize(normal);
        v.uv = Vec2(cell * float(c), cell * float(r)) / std::max(uvPeriod, 1e-3f);
        return v;
    };
    for (int r0 = 0; r0 < n - 1; r0 += cells)
        for (int c0 = 0; c0 < n - 1; c0 += cells) {
            int c1 = std::min(c0 + cells, n - 1), r1 = std::min(r0 + cells, n - 1);
            int w = c1 - c0 + 1;
            TerrainChunk chunk;
            auto base = uint32_t(out.vertices.size());
            float low = 1e30f, high = -1e30f;
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    out.vertices.push_back(vertex(c, r, 0));
                    low = std::min(low, h(c, r));
                    high = std::max(high, h(c, r));
                }
            // the skirt: the edge ring again, dropped below anything a coarser neighbour cuts off
            float drop = (high - low) + 1.0f;
            auto skirtBase = uint32_t(out.vertices.size());
            std::vector<std::pair<int, int>> ring;  // (c, r), anticlockwise around the chunk
            for (int c = c0; c < c1; ++c) ring.emplace_back(c, r0);
            for (int r = r0; r < r1; ++r) ring.emplace_back(c1, r);
            for (int c = c1; c > c0; --c) ring.emplace_back(c, r1);
            for (int r = r1; r > r0; --r) ring.emplace_back(c0, r);
            for (auto [c, r] : ring) {
                // the texture runs down the skirt as it runs along the ground, so a crack shows the
                // same blurred level of it as the ground beside, not single texels
                Vertex v = vertex(c, r, drop);
                v.uv.y += drop / std::max(uvPeriod, 1e-3f);
                out.vertices.push_back(v);
            }
            chunk.boundsMin = Vec3(cell * float(c0), low - drop, cell * float(r0));
            chunk.boundsMax = Vec3(cell * float(c1), high, cell * float(r1));
            auto at = [&](int c, int r) { return base + uint32_t((r - r0) * w + (c - c0)); };
            for (int step = 1;; step *= 2) {
                TerrainChunk::Range range;
                range.first = uint32_t(out.indices.size());
                // a chunk at the grid's far edge may be narrower than the step: its last column
                // and row always stay, so neighbours still meet on the same samples
                std::vector<int> cs, rs;
                for (int c = c0; c < c1; c += step) cs.push_back(c);
                cs.push_back(c1);
                for (int r = r0; r < r1; r += step) rs.push_back(r);
                rs.push_back(r1);
                for (size_t j = 0; j + 1 < rs.size(); ++j)
                    for (size_t i = 0; i + 1 < cs.size(); ++i) {
                        uint32_t a = at(cs[i], rs[j]), b = at(cs[i], rs[j + 1]);
                        uint32_t a1 = at(cs[i + 1], rs[j]), b1 = at(cs[i + 1], rs[j + 1]);
                        out.indices.insert(out.indices.end(), {a, b, a1, a1, b, b1});
                    }
                // skirt quads along the ring, at this level's samples
                auto skirtFirst = uint32_t(out.indices.size());
                for (size_t k = 0; k < ring.size(); ++k) {
                    auto [c, r] = ring[k];
                    bool onLevel = (c == c1 || (c - c0) % step == 0) && (r == r1 || (r - r0) % step == 0);
                    if (!onLevel) continue;
                    size_t m = k + 1;
                    while (true) {
                        auto [cn, rn] = ring[m % ring.size()];
                        if ((cn == c1 || (cn - c0) % step == 0) && (rn == r1 || (rn - r0) % step == 0)) break;
                        ++m;
                    }
                    auto [cn, rn] = ring[m % ring.size()];
                    uint32_t top0 = at(c, r), top1 = at(cn, rn);
                    uint32_t low0 = skirtBase + uint32_t(k), low1 = skirtBase + uint32_t(m % ring.size());
                    out.indices.insert(out.indices.end(), {top0, low0, top1, top1, low0, low1});
                }
                range.count = uint32_t(out.indices.size()) - range.first;
                range.skirt = uint32_t(out.indices.size()) - skirtFirst;
                chunk.lods.push_back(range);
                if (step >= cells) break;
            }
            out.chunks.push_back(std::move(chunk));
        }
    return out;
}

int terrainLevel(float distance, float chunkSize, int levels) {
    if (levels <= 1 || !(chunkSize > 0)) return 0;
    float k = distance / (2 * chunkSize);
    int level = k <= 1 ? 0 : int(std::ceil(std::log2(k)));
    return std::clamp(level, 0, levels - 1);
}

Frustum frustumOf(const Mat4& m) {
    // rows of the matrix; planes are row3 +- row0, row1, row2
    auto row = [&](int i) { return Vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    Frustum f;
    f.planes[0] = row(3) + row(0);
    f.planes[1] = row(3) - row(0);
    f.planes[2] = row(3) + row(1);
    f.planes[3] = row(3) - row(1);
    f.planes[4] = row(3) + row(2);
    f.planes[5] = row(3) - row(2);
    for (Vec4& p : f.planes) {
        float len = glm::length(Vec3(p));
        if (len > 0) p /= len;
    }
    return f;
}

bool Frustum::touchesBox(Vec3 min, Vec3 max) const {
    for (const Vec4& p : planes) {
        // the box corner furthest along the plane's normal
        Vec3 far(p.x >= 0 ? max.x : min.x, p.y >= 0 ? max.y : min.y, p.z >= 0 ? max.z : min.z);
        if (glm::dot(Vec3(p), far) + p.w < 0) return false;
    }
    return true;
}

bool Frustum::touchesSphere(Vec3 centre, float radius) const {
    for (const Vec4& p : planes)
        if (glm::dot(Vec3(p), centre) + p.w < -radius) return false;
    return true;
}

void transformBox(const Mat4& model, Vec3 min, Vec3 max, Vec3& outMin, Vec3& outMax) {
    Vec3 centre = (min + max) * 0.5f, half = (max - min) * 0.5f;
    Vec3 c = Vec3(model * Vec4(centre, 1));
    Vec3 e(0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[i] += std::abs(model[j][i]) * half[j];
    outMin = c - e;
    outMax = c + e;
}

}  // namespace sky
