#include "platform/render/terrain_chunks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace sky {

namespace {

// The columns (or rows) from `from` to `to` a level of `step` keeps: every step-th, and the last.
std::vector<int> levelSamples(int from, int to, int step) {
    std::vector<int> out;
    for (int i = from; i < to; i += step) out.push_back(i);
    out.push_back(to);
    return out;
}

// The triangles of a chunk `columns` x `rows` cells, its vertices numbered row by row from 0
// and then its skirt's, one below each sample of `ring` (the chunk's edge, anticlockwise); the
// skirt's are used only by chunks on the grid's edge, the only ones with skirt samples.
ChunkShape chunkShape(int columns, int rows, int cells, const std::vector<std::pair<int, int>>& ring, int c0, int r0) {
    ChunkShape shape;
    shape.columns = columns;
    shape.rows = rows;
    int c1 = c0 + columns, r1 = r0 + rows, w = columns + 1;
    auto skirtBase = uint32_t(w * (rows + 1));
    auto at = [&](int c, int r) { return uint32_t((r - r0) * w + (c - c0)); };
    auto& indices = shape.indices;
    for (int step = 1;; step *= 2) {
        ChunkShape::Range range;
        range.first = uint32_t(indices.size());
        // a chunk at the grid's far edge may be narrower than the step: its last column
        // and row always stay, so neighbours still meet on the same samples
        std::vector<int> cs = levelSamples(c0, c1, step), rs = levelSamples(r0, r1, step);
        for (size_t j = 0; j + 1 < rs.size(); ++j)
            for (size_t i = 0; i + 1 < cs.size(); ++i) {
                uint32_t a = at(cs[i], rs[j]), b = at(cs[i], rs[j + 1]);
                uint32_t a1 = at(cs[i + 1], rs[j]), b1 = at(cs[i + 1], rs[j + 1]);
                indices.insert(indices.end(), {a, b, a1, a1, b, b1});
            }
        range.count = uint32_t(indices.size()) - range.first;
        // skirt quads along the ring, at this level's samples, edge by edge
        auto onLevel = [&](int c, int r) {
            return (c == c1 || (c - c0) % step == 0) && (r == r1 || (r - r0) % step == 0);
        };
        auto edgeOf = [&](size_t k) { return k < size_t(columns) ? 0 : k < size_t(columns + rows) ? 1 : k < size_t(2 * columns + rows) ? 2 : 3; };
        for (int edge = 0; edge < 4; ++edge) {
            auto edgeFirst = uint32_t(indices.size());
            for (size_t k = 0; k < ring.size(); ++k) {
                auto [c, r] = ring[k];
                if (edgeOf(k) != edge || !onLevel(c, r)) continue;
                size_t m = k + 1;
                while (!onLevel(ring[m % ring.size()].first, ring[m % ring.size()].second)) ++m;
                auto [cn, rn] = ring[m % ring.size()];
                uint32_t top0 = at(c, r), top1 = at(cn, rn);
                uint32_t low0 = skirtBase + uint32_t(k), low1 = skirtBase + uint32_t(m % ring.size());
                indices.insert(indices.end(), {top0, low0, top1, top1, low0, low1});
            }
            range.skirt[edge] = uint32_t(indices.size()) - edgeFirst;
        }
        shape.lods.push_back(range);
        if (step >= cells) break;
    }
    return shape;
}

// How far each level's triangles stray from the samples they skip, for the chunk from (c0, r0)
// to (c1, r1). Each coarse cell is split as the shape splits it: (0,0) (0,1) (1,0), then
// (1,0) (0,1) (1,1).
template <typename Height>
std::vector<float> levelErrors(const Height& h, int c0, int r0, int c1, int r1, int cells) {
    std::vector<float> errors;
    for (int step = 1;; step *= 2) {
        float worst = 0;
        if (step > 1) {
            std::vector<int> cs = levelSamples(c0, c1, step), rs = levelSamples(r0, r1, step);
            for (size_t j = 0; j + 1 < rs.size(); ++j)
                for (size_t i = 0; i + 1 < cs.size(); ++i) {
                    int ca = cs[i], cb = cs[i + 1], ra = rs[j], rb = rs[j + 1];
                    float h00 = h(ca, ra), h10 = h(cb, ra), h01 = h(ca, rb), h11 = h(cb, rb);
                    for (int r = ra; r <= rb; ++r)
                        for (int c = ca; c <= cb; ++c) {
                            float u = float(c - ca) / float(cb - ca), v = float(r - ra) / float(rb - ra);
                            float flat = u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                                                    : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
                            worst = std::max(worst, std::abs(h(c, r) - flat));
                        }
                }
        }
        errors.push_back(errors.empty() ? worst : std::max(worst, errors.back()));
        if (step >= cells) break;
    }
    return errors;
}

// The most any level strays along one edge of a chunk from the samples it skips: the edge runs
// from `from` to `to` in columns at row `at` (`alongColumns`), else in rows at column `at`.
template <typename Height>
float edgeError(const Height& h, int from, int to, int at, bool alongColumns, int cells) {
    auto sample = [&](int i) { return alongColumns ? h(i, at) : h(at, i); };
    float worst = 0;
    for (int step = 2; step <= cells; step *= 2) {
        std::vector<int> kept = levelSamples(from, to, step);
        for (size_t k = 0; k + 1 < kept.size(); ++k) {
            int a = kept[k], b = kept[k + 1];
            for (int i = a + 1; i < b; ++i) {
                float t = float(i - a) / float(b - a);
                worst = std::max(worst, std::abs(sample(i) - (sample(a) + t * (sample(b) - sample(a)))));
            }
        }
    }
    return worst;
}

}  // namespace

TerrainChunks buildTerrainChunks(const std::vector<float>& heights, int n, float size, int chunkCells) {
    TerrainChunks out;
    // places are 16-bit and vertex numbers 32-bit; the renderer's grids are far smaller
    // (kMaxTerrainSide)
    if (n < 2 || n > 65536 || heights.size() < size_t(n) * size_t(n)) return out;
    chunkCells = std::clamp(chunkCells, 1, n - 1);
    // a power of two, so every level's step divides the chunk
    int cells = 1;
    while (cells * 2 <= chunkCells) cells *= 2;
    float cell = size / float(n - 1);
    out.chunkSize = cell * float(cells);
    out.columns = (n - 1 + cells - 1) / cells;
    out.cell = cell;
    auto h = [&](int c, int r) {
        c = std::clamp(c, 0, n - 1);
        r = std::clamp(r, 0, n - 1);
        return heights[size_t(r) * size_t(n) + size_t(c)];
    };
    auto ringOf = [](int c0, int r0, int c1, int r1) {
        std::vector<std::pair<int, int>> ring;  // (c, r), anticlockwise around the chunk
        for (int c = c0; c < c1; ++c) ring.emplace_back(c, r0);
        for (int r = r0; r < r1; ++r) ring.emplace_back(c1, r);
        for (int c = c1; c > c0; --c) ring.emplace_back(c, r1);
        for (int r = r1; r > r0; --r) ring.emplace_back(c0, r);
        return ring;
    };
    // every chunk's place in the vertex list is known up front (its samples, then, on the grid's
    // edge, a skirt vertex under each edge sample), so chunks are filled side by side
    struct Slot {
        int c0, r0, c1, r1;
        uint32_t first;
        bool skirted;
        float drop;  // of its skirt
    };
    std::vector<Slot> slots;
    uint64_t total = 0;
    // the span heights are packed over; a sample that is not a number does not widen it
    float base = std::numeric_limits<float>::max(), top = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < size_t(n) * size_t(n); ++i)
        if (std::isfinite(heights[i])) {
            base = std::min(base, heights[i]);
            top = std::max(top, heights[i]);
        }
    if (base > top) base = top = 0;
    for (int r0 = 0; r0 < n - 1; r0 += cells)
        for (int c0 = 0; c0 < n - 1; c0 += cells) {
            int c1 = std::min(c0 + cells, n - 1), r1 = std::min(r0 + cells, n - 1);
            bool skirted = c0 == 0 || r0 == 0 || c1 == n - 1 || r1 == n - 1;
            // the skirt, on the grid's edge only, closes the ground's side there (inside the
            // grid, neighbours meet on each other's samples, see appendChunkSurface): the edge
            // ring again, dropped by a unit's margin plus twice what a level misses along the
            // chunk's edges, the depth it had when skirts also hid the cracks between levels
            float drop = 0;
            if (skirted) {
                drop = 2 * std::max({edgeError(h, c0, c1, r0, true, cells), edgeError(h, c0, c1, r1, true, cells),
                                     edgeError(h, r0, r1, c0, false, cells), edgeError(h, r0, r1, c1, false, cells)}) +
                       1.0f;
                for (auto [c, r] : ringOf(c0, r0, c1, r1))
                    if (std::isfinite(h(c, r) - drop)) base = std::min(base, h(c, r) - drop);
            }
            slots.push_back({c0, r0, c1, r1, uint32_t(total), skirted, drop});
            total += uint64_t((c1 - c0 + 1) * (r1 - r0 + 1));
            if (skirted) total += uint64_t(2 * (c1 - c0) + 2 * (r1 - r0));
        }
    if (total > std::numeric_limits<uint32_t>::max()) return TerrainChunks{};
    out.heightBase = base;
    out.heightStep = top > base ? (top - base) / 65535.0f : 1.0f;
    auto steps = [&](float y) {
        if (!std::isfinite(y)) return uint16_t(0);
        return uint16_t(std::clamp(std::lround((y - base) / out.heightStep), 0L, 65535L));
    };
    auto vertex = [&](int c, int r, float drop) {
        TerrainVertex v;
        v.column = uint16_t(c);
        v.row = uint16_t(r);
        v.height = steps(h(c, r) - drop);
        Vec3 normal = glm::normalize(
            Vec3(-(h(c + 1, r) - h(c - 1, r)) / (2 * cell), 1, -(h(c, r + 1) - h(c, r - 1)) / (2 * cell)));
        auto byte = [](float f) { return std::isfinite(f) ? int8_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 127)) : int8_t(0); };
        v.normalX = byte(normal.x);
        v.normalZ = byte(normal.z);
        return v;
    };
    out.vertices.resize(size_t(total));
    out.chunks.resize(slots.size());
    auto fill = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) {
            auto [c0, r0, c1, r1, first, skirted, drop] = slots[k];
            TerrainChunk& chunk = out.chunks[k];
            TerrainVertex* v = &out.vertices[first];
            float low = 1e30f, high = -1e30f;
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    *v++ = vertex(c, r, 0);
                    low = std::min(low, h(c, r));
                    high = std::max(high, h(c, r));
                }
            if (skirted)
                for (auto [c, r] : ringOf(c0, r0, c1, r1)) *v++ = vertex(c, r, drop);
            // around the heights as drawn, in steps
            chunk.boundsMin = Vec3(cell * float(c0), out.heightOf(steps(low - drop)), cell * float(r0));
            chunk.boundsMax = Vec3(cell * float(c1), out.heightOf(steps(high)), cell * float(r1));
            chunk.skirted = skirted;
            chunk.lowest = low;
            chunk.firstVertex = first;
            chunk.errors = levelErrors(h, c0, r0, c1, r1, cells);
            chunk.column = c0 / cells;
            chunk.row = r0 / cells;
        }
    };
    // the island is made while the first frame waits for it
    size_t bands = slots.size() >= 64 ? size_t(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)) : 1;
    std::vector<std::thread> helpers;
    for (size_t b = 1; b < bands; ++b) helpers.emplace_back(fill, slots.size() * b / bands, slots.size() * (b + 1) / bands);
    fill(0, slots.size() / bands);
    for (auto& t : helpers) t.join();
    // chunks of one size share their triangles
    for (size_t k = 0; k < slots.size(); ++k) {
        auto [c0, r0, c1, r1, first, skirted, drop] = slots[k];
        int columns = c1 - c0, rows = r1 - r0;
        auto known = std::find_if(out.shapes.begin(), out.shapes.end(),
                                  [&](const ChunkShape& s) { return s.columns == columns && s.rows == rows; });
        out.chunks[k].shape = uint32_t(known - out.shapes.begin());
        if (known == out.shapes.end()) out.shapes.push_back(chunkShape(columns, rows, cells, ringOf(c0, r0, c1, r1), c0, r0));
    }
    return out;
}

TerrainChunks buildDrawnTerrain(const std::vector<float>& heights, int n, float size) {
    int drawn = 0;
    std::vector<float> coarse = decimateHeights(heights, n, kMaxTerrainSide, drawn);
    float cell = size / float(std::max(drawn - 1, 1));
    int cells = std::clamp(int(500.0f / std::max(cell, 1e-3f)), 4, 64);
    return buildTerrainChunks(drawn == n ? heights : coarse, drawn, size, cells);
}

void appendChunkSurface(const std::vector<ChunkShape>& shapes, const TerrainChunk& c, int level,
                        const int neighbourLevels[4], std::vector<uint32_t>& out) {
    const ChunkShape& shape = shapes[c.shape];
    const ChunkShape::Range& range = shape.lods[size_t(level)];
    const uint32_t* indices = shape.indices.data() + range.first;
    bool stitched = false;
    for (int e = 0; e < 4; ++e) stitched |= neighbourLevels[e] > level;
    if (!stitched) {
        for (uint32_t i = 0; i < range.count; ++i) out.push_back(c.firstVertex + indices[i]);
        return;
    }
    // The neighbour keeps every step-th sample along the edge, and the edge's last. Moving a
    // sample along its edge never turns a triangle over within a strip; at a corner it could,
    // where both edges' samples move away from it across the corner cell's diagonal. The shape
    // splits cells from (c + 1, r) to (c, r + 1), so the low edges move their samples down and
    // the high edges up: towards (0, 0) and (columns, rows), where that diagonal does not run.
    int w = shape.columns + 1;
    auto down = [](int along, int length, int neighbourLevel) {
        int step = 1 << neighbourLevel;
        return along >= length ? along : along / step * step;
    };
    auto up = [](int along, int length, int neighbourLevel) {
        int step = 1 << neighbourLevel;
        return std::min((along + step - 1) / step * step, length);
    };
    auto moved = [&](uint32_t local) {
        int col = int(local) % w, row = int(local) / w;
        if (row == 0 && neighbourLevels[0] > level) col = down(col, shape.columns, neighbourLevels[0]);
        else if (row == shape.rows && neighbourLevels[2] > level) col = up(col, shape.columns, neighbourLevels[2]);
        else if (col == shape.columns && neighbourLevels[1] > level) row = up(row, shape.rows, neighbourLevels[1]);
        else if (col == 0 && neighbourLevels[3] > level) row = down(row, shape.rows, neighbourLevels[3]);
        return c.firstVertex + uint32_t(row * w + col);
    };
    for (uint32_t i = 0; i + 3 <= range.count; i += 3) {
        uint32_t a = moved(indices[i]), b = moved(indices[i + 1]), d = moved(indices[i + 2]);
        if (a == b || b == d || a == d) continue;
        out.insert(out.end(), {a, b, d});
    }
}

int terrainLevel(const std::vector<float>& errors, float distance, float pixelsPerUnit, float tolerance) {
    int level = 0;
    for (int l = 1; l < int(errors.size()); ++l)
        if (errors[size_t(l)] * pixelsPerUnit <= tolerance * std::max(distance, 1e-3f)) level = l;
    return level;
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
