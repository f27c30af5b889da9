/*
 * Builds vertex and index lists on the CPU for the primitives and for height grids, and reads a
 * model's JSON into posed, coloured parts with one bounding sphere. Box, sphere, cylinder and
 * capsule are put together by helpers that append at the mesh's current end, so one mesh can take
 * several pieces. Triangles wind anticlockwise about the outward normal, which face culling relies
 * on. Lookups by name go through one constant table, and primitiveMesh turns a level of detail
 * into segment counts for the makers. No function keeps state between calls.
 */
#include "platform/render/mesh.h"

#include "platform/core/files.h"
#include "platform/core/registry.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include <glm/gtc/matrix_transform.hpp>

namespace sky {

namespace {

constexpr float kPi = 3.14159265358979f;

// Each quad gets its own four vertices, so a box keeps hard edges where normals differ. The
// triangles wind anticlockwise about u x v, so u and v must be chosen with that product along
// `normal`; nothing checks it. For the +z face, (1,0,0) x (0,1,0) = (0,0,1).
void addQuad(MeshData& m, Vec3 origin, Vec3 u, Vec3 v, Vec3 normal) {
    auto base = uint32_t(m.vertices.size());
    m.vertices.push_back({origin, normal, {0, 0}});
    m.vertices.push_back({origin + u, normal, {1, 0}});
    m.vertices.push_back({origin + u + v, normal, {1, 1}});
    m.vertices.push_back({origin + v, normal, {0, 1}});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// A surface of revolution about y from a profile of (radius, y, normal) points.
struct ProfilePoint {
    float radius, y;
    Vec2 normal;  // (outward, up)
};

// One row of vertices per profile point. The profile needs at least two points, since v divides by
// size - 1, and must run upwards: the index order then faces outwards, and a descending profile
// would turn the surface inside out.
void addLathe(MeshData& m, const std::vector<ProfilePoint>& profile, int segments) {
    auto base = uint32_t(m.vertices.size());
    for (size_t r = 0; r < profile.size(); ++r) {
        // The first column is repeated at s = segments with u = 1 instead of 0; sharing it would
        // squeeze the whole texture back across the last segment.
        for (int s = 0; s <= segments; ++s) {
            float a = 2 * kPi * float(s) / float(segments);
            float c = std::cos(a), sn = std::sin(a);
            const ProfilePoint& p = profile[r];
            Vertex v;
            v.position = Vec3(p.radius * c, p.y, p.radius * sn);
            v.normal = glm::normalize(Vec3(p.normal.x * c, p.normal.y, p.normal.x * sn) + Vec3(1e-9f));
            v.uv = Vec2(float(s) / float(segments), float(r) / float(profile.size() - 1));
            m.vertices.push_back(v);
        }
    }
    auto row = uint32_t(segments + 1);
    for (uint32_t r = 0; r + 1 < profile.size(); ++r)
        for (uint32_t s = 0; s < uint32_t(segments); ++s) {
            uint32_t a = base + r * row + s, b = a + row;
            m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
}

// The rim has its own vertices: a side wall's lie at the same points but carry outward normals,
// and sharing them would smooth the edge away.
void addDisc(MeshData& m, float y, float radius, int segments, bool up) {
    auto centre = uint32_t(m.vertices.size());
    Vec3 n(0, up ? 1.0f : -1.0f, 0);
    m.vertices.push_back({Vec3(0, y, 0), n, {0.5f, 0.5f}});
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * float(s) / float(segments);
        m.vertices.push_back({Vec3(radius * std::cos(a), y, radius * std::sin(a)), n,
                              {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}});
    }
    // anticlockwise about the disc's own normal, as every other face
    for (uint32_t s = 0; s < uint32_t(segments); ++s) {
        // The angle grows from +x towards +z, clockwise seen from above, so the upward disc takes
        // its rim points in reverse.
        if (up) m.indices.insert(m.indices.end(), {centre, centre + 2 + s, centre + 1 + s});
        else m.indices.insert(m.indices.end(), {centre, centre + 1 + s, centre + 2 + s});
    }
}

// Anything but an array of exactly three numbers gives the fallback, with no error; a missing key
// arrives as null and goes the same way.
Vec3 readVec3(const nlohmann::json& j, Vec3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    for (auto& e : j)
        if (!e.is_number()) return fallback;
    return Vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>());
}

}  // namespace

MeshData makeBox() {
    MeshData m;
    const Vec3 h(0.5f);
    addQuad(m, Vec3(-h.x, -h.y, h.z), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));    // +z
    addQuad(m, Vec3(h.x, -h.y, -h.z), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1));  // -z
    addQuad(m, Vec3(h.x, -h.y, h.z), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0));    // +x
    addQuad(m, Vec3(-h.x, -h.y, -h.z), Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0));  // -x
    addQuad(m, Vec3(-h.x, h.y, h.z), Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0));    // +y
    addQuad(m, Vec3(-h.x, -h.y, -h.z), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0));  // -y
    return m;
}

// The profile climbs from the south pole to the north in rings + 1 points; about the origin, the
// normal is simply the unit direction.
MeshData makeSphere(int segments, int rings) {
    std::vector<ProfilePoint> profile;
    for (int r = 0; r <= rings; ++r) {
        float a = -kPi / 2 + kPi * float(r) / float(rings);
        profile.push_back({0.5f * std::cos(a), 0.5f * std::sin(a), Vec2(std::cos(a), std::sin(a))});
    }
    MeshData m;
    addLathe(m, profile, segments);
    return m;
}

MeshData makeCylinder(int segments) {
    MeshData m;
    addLathe(m, {{0.5f, -1, {1, 0}}, {0.5f, 1, {1, 0}}}, segments);
    addDisc(m, 1, 0.5f, segments, true);
    addDisc(m, -1, 0.5f, segments, false);
    return m;
}

// Both caps have a row on their equator, at y = -0.5 and y = 0.5, and the lathe joins these two
// rows as the straight wall. v advances evenly per row, not by height: 8 rings a cap make 18 rows,
// and the wall covers v from 8/17 to 9/17.
MeshData makeCapsule(int segments, int rings) {
    std::vector<ProfilePoint> profile;
    for (int r = 0; r <= rings; ++r) {  // lower cap
        float a = -kPi / 2 + kPi / 2 * float(r) / float(rings);
        profile.push_back({0.5f * std::cos(a), -0.5f + 0.5f * std::sin(a), Vec2(std::cos(a), std::sin(a))});
    }
    for (int r = 0; r <= rings; ++r) {  // upper cap
        float a = kPi / 2 * float(r) / float(rings);
        profile.push_back({0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a), Vec2(std::cos(a), std::sin(a))});
    }
    MeshData m;
    addLathe(m, profile, segments);
    return m;
}

// Walks the hoop in the xy plane and lays a tube circle at each stop, spanned by the outward
// direction and z. Both seams are doubled so that uv reaches 1. A row is one tube circle, so a +
// row steps along the hoop.
MeshData makeTorus(float radius, float tube, int segments, int sides) {
    MeshData m;
    for (int s = 0; s <= segments; ++s) {
        float a = 2 * kPi * float(s) / float(segments);
        Vec3 centre(radius * std::cos(a), radius * std::sin(a), 0);
        Vec3 outward(std::cos(a), std::sin(a), 0);
        for (int t = 0; t <= sides; ++t) {
            float b = 2 * kPi * float(t) / float(sides);
            Vec3 n = outward * std::cos(b) + Vec3(0, 0, 1) * std::sin(b);
            m.vertices.push_back({centre + n * tube, n, {float(s) / float(segments), float(t) / float(sides)}});
        }
    }
    auto row = uint32_t(sides + 1);
    for (uint32_t s = 0; s < uint32_t(segments); ++s)
        for (uint32_t t = 0; t < uint32_t(sides); ++t) {
            uint32_t a = s * row + t, b = a + row;
            m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return m;
}

MeshData makePlane(float size, int cells) {
    std::vector<float> flat(size_t(cells + 1) * size_t(cells + 1), 0.0f);
    return makeHeightfield(flat, cells + 1, cells + 1, Vec2(size, size), Vec2(-size / 2));
}

MeshData makeHeightfield(const std::vector<float>& heights, int columns, int rows, Vec2 size, Vec2 corner) {
    MeshData m;
    // A grid under 2 x 2 has no cells and would divide by zero below, and short data would be read
    // past its end; either gives an empty mesh.
    if (columns < 2 || rows < 2 || heights.size() < size_t(columns) * size_t(rows)) return m;
    float dx = size.x / float(columns - 1), dz = size.y / float(rows - 1);
    auto h = [&](int c, int r) {
        // Clamping lets the normals ask for neighbours beyond the border without reading outside
        // the grid.
        c = std::clamp(c, 0, columns - 1);
        r = std::clamp(r, 0, rows - 1);
        return heights[size_t(r) * size_t(columns) + size_t(c)];
    };
    m.vertices.reserve(size_t(columns) * size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            Vertex v;
            v.position = Vec3(corner.x + dx * float(c), h(c, r), corner.y + dz * float(r));
            // The normal of y = h(x, z) is (-dh/dx, 1, -dh/dz) before scaling to unit length.
            // Inside the grid with dx = 1, heights 0 and 2 to either side in x give a slope of 1,
            // so the normal leans towards -x.
            Vec3 n(-(h(c + 1, r) - h(c - 1, r)) / (2 * dx), 1, -(h(c, r + 1) - h(c, r - 1)) / (2 * dz));
            v.normal = glm::normalize(n);
            v.uv = Vec2(float(c) / float(columns - 1), float(r) / float(rows - 1));
            m.vertices.push_back(v);
        }
    m.indices.reserve(size_t(columns - 1) * size_t(rows - 1) * 6);
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            auto a = uint32_t(r * columns + c), b = a + uint32_t(columns);
            m.indices.insert(m.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return m;
}

std::vector<float> decimateHeights(const std::vector<float>& heights, int n, int maxSide, int& side) {
    side = n;
    // At least 2, or the step below would divide by zero. A grid small enough already, or one
    // short of samples, returns empty with `side` left at n.
    maxSide = std::max(maxSide, 2);
    if (n <= maxSide || heights.size() < size_t(n) * size_t(n)) return {};
    // Rounding the step up keeps the side within maxSide: n = 1025 and maxSide = 513 give 1023 /
    // 512 + 1 = 2, and 513 picks.
    int k = (n - 2) / (maxSide - 1) + 1;  // ceil((n - 1) / (maxSide - 1))
    std::vector<int> picks;
    for (int i = 0; i < n - 1; i += k) picks.push_back(i);
    // The last sample is added by itself so the far edge is kept; its step is shorter when k does
    // not divide n - 1. With n = 1000 and k = 2 the picks end 996, 998, 999.
    picks.push_back(n - 1);
    side = int(picks.size());
    std::vector<float> out;
    out.reserve(size_t(side) * size_t(side));
    for (int r : picks)
        for (int c : picks) out.push_back(heights[size_t(r) * size_t(n) + size_t(c)]);
    return out;
}

namespace {

// Every primitive: its name, the radius of the sphere around it (unit size, centred at its
// origin) and whether it is round (made in levels of detail).
struct Primitive {
    std::string_view name;
    float radius;
    bool round;
};
// An entry's position is the number primitiveKind returns. The radii are rounded up so the sphere
// encloses the shape: a box's corner lies at 0.866, a cylinder's rim at sqrt(1 + 0.25) = 1.118, a
// plane's corner at 7.071. A new primitive also needs its own branch in primitiveMesh.
constexpr Primitive kPrimitives[kPrimitiveKinds] = {{"box", 0.87f, false},     {"sphere", 0.5f, true},
                                                    {"cylinder", 1.12f, true}, {"capsule", 1.12f, true},
                                                    {"torus", 0.6f, true},     {"plane", 7.08f, false}};

}  // namespace

int primitiveKind(std::string_view name) {
    for (int k = 0; k < kPrimitiveKinds; ++k)
        if (kPrimitives[k].name == name) return k;
    return -1;
}

bool isPrimitiveName(std::string_view name) { return primitiveKind(name) >= 0; }

float largestScale(const Mat4& m) {
    return std::sqrt(std::max({glm::dot(Vec3(m[0]), Vec3(m[0])), glm::dot(Vec3(m[1]), Vec3(m[1])),
                               glm::dot(Vec3(m[2]), Vec3(m[2]))}));
}

float primitiveRadius(std::string_view name) {
    int kind = primitiveKind(name);
    return kPrimitives[kind < 0 ? 0 : kind].radius;  // other names as a box
}

bool isRoundPrimitive(std::string_view name) {
    int kind = primitiveKind(name);
    return kind >= 0 && kPrimitives[kind].round;
}

std::optional<MeshData> primitiveMesh(std::string_view name, int level) {
    level = std::clamp(level, 0, kPrimitiveLevels - 1);
    // segments around at each level; the rings along follow in proportion
    static constexpr int around[kPrimitiveLevels] = {24, 12, 8, 6, 4};
    int s = around[level];
    // even counts keep the rings on the equator and the widest points, so a coarse shape is no narrower
    auto even = [](int k) { return k + k % 2; };
    if (name == "box") return makeBox();
    // the coarsest sphere is an octahedron
    if (name == "sphere") return makeSphere(s, s == 4 ? 2 : std::max(4, even(s * 2 / 3)));
    if (name == "cylinder") return makeCylinder(s);
    // s / 3 gives 8, 4, 2, 2 and 1 rings a cap over the levels; the floor lifts the last to 2.
    if (name == "capsule") return makeCapsule(s, std::max(2, s / 3));
    // a hoop's outline is its whole look: twice the segments around
    if (name == "torus") return makeTorus(0.5f, 0.1f, 2 * s, std::max(4, even(s / 2)));
    if (name == "plane") return makePlane();
    return std::nullopt;
}

int primitiveLevel(float pixels) {
    // a circle of radius r drawn with n segments strays r (1 - cos(pi / n)) from itself: a
    // pixel at r = 117 for 24 segments, 29 for 12, 13 for 8, 7.5 for 6, 1.5 pixels at r = 5
    // for 4
    if (pixels >= 110) return 0;
    if (pixels >= 28) return 1;
    if (pixels >= 12) return 2;
    if (pixels >= 5) return 3;
    return 4;
}

// A part with a bad mesh or colour fails the whole model, while a bad position, rotation or scale
// quietly takes its default. An empty parts list is accepted.
std::optional<Model> loadModel(const std::filesystem::path& assetsDir, const std::string& name, std::string& error) {
    // model names are plain words: nothing outside the models folder can be named
    if (!assetNameError(name).empty() || name.find_first_of("/\\") != std::string::npos) {
        error = "bad model name \"" + name + "\"";
        return std::nullopt;
    }
    auto path = assetsDir / "prefabs" / "models" / (name + ".json");
    std::string text;
    try {
        text = readDataFile(path);  // a FIFO or device is refused, not waited on
    } catch (const std::runtime_error& e) {
        error = "no model file " + path.string() + ": " + e.what();
        return std::nullopt;
    }
    Json j;
    try {
        j = parseDataFile(text);
    } catch (const std::exception&) {
        // Text that does not parse becomes null and fails the object test below, sharing its
        // message.
        j = Json();
    }
    if (!j.is_object() || !j.contains("parts") || !j["parts"].is_array()) {
        error = "malformed model file " + path.string();
        return std::nullopt;
    }
    Model model;
    for (auto& p : j["parts"]) {
        // Parts may name only primitives, so models cannot nest and loading never recurses.
        if (!p.is_object() || !p.contains("mesh") || !p["mesh"].is_string() ||
            !isPrimitiveName(p["mesh"].get<std::string>())) {
            error = "model " + name + ": each part needs a primitive \"mesh\"";
            return std::nullopt;
        }
        ModelPart part;
        part.mesh = p["mesh"].get<std::string>();
        Vec3 pos = readVec3(p.value("position", nlohmann::json()), Vec3(0));
        Vec3 rot = readVec3(p.value("rotation", nlohmann::json()), Vec3(0));
        Vec3 scale = readVec3(p.value("scale", nlohmann::json()), Vec3(1));
        // Applied right to left: scale along the primitive's own axes, then turn, then move.
        // Scaling after the turn could shear the part, and after the move would scale its offset
        // too.
        part.local = glm::translate(Mat4(1), pos) * glm::mat4_cast(quatFromEulerDegrees(rot)) * glm::scale(Mat4(1), scale);
        if (p.contains("color")) {
            auto& c = p["color"];
            bool ok = c.is_array() && (c.size() == 3 || c.size() == 4);
            for (size_t i = 0; ok && i < c.size(); ++i) ok = c[i].is_number();
            if (!ok) {
                error = "model " + name + ": \"color\" must be 3 or 4 numbers";
                return std::nullopt;
            }
            part.color = Color{c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c.size() > 3 ? c[3].get<float>() : 1.0f};
            // Only a colour in the file clears this; a part without one stays white and tinted.
            part.tinted = false;
        }
        model.parts.push_back(part);
    }
    // the box around the parts' spheres, then the sphere around that box
    Vec3 lo(1e30f), hi(-1e30f);
    // Two unscaled boxes at x = 0 and x = 2 give lo = (-0.87, -0.87, -0.87) and hi = (2.87, 0.87,
    // 0.87), so centre (1, 0, 0) and a radius of about 2.24.
    for (const ModelPart& part : model.parts) {
        Vec3 c(part.local[3]);
        float r = primitiveRadius(part.mesh) * largestScale(part.local);
        lo = glm::min(lo, c - Vec3(r));
        hi = glm::max(hi, c + Vec3(r));
    }
    // With no parts, lo and hi still hold their starting extremes, so centre and radius keep their
    // zeros.
    if (!model.parts.empty()) {
        model.centre = (lo + hi) * 0.5f;
        model.radius = glm::length(hi - lo) * 0.5f;
    }
    return model;
}

}  // namespace sky
