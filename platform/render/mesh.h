// Mesh data built in code: the primitives scene files name, heightfields, and composed models
// (assets/prefabs/models/NAME.json: parts of primitives with their own pose and colour).
// Primitives are unit-sized and centred: box 1 x 1 x 1, sphere 1 across, cylinder and capsule
// 1 across and 2 tall along y, torus of radius 0.5 and tube 0.1 around z (a hoop to fly
// through), plane 10 x 10 facing +y.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace sky {

struct Vertex {
    Vec3 position{0};
    Vec3 normal{0, 1, 0};
    Vec2 uv{0};
};

struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles
};

MeshData makeBox();
MeshData makeSphere(int segments = 24, int rings = 16);
MeshData makeCylinder(int segments = 24);
MeshData makeCapsule(int segments = 24, int rings = 8);
MeshData makeTorus(float radius = 0.5f, float tube = 0.1f, int segments = 32, int sides = 12);
MeshData makePlane(float size = 10, int cells = 1);
// A grid of `columns` x `rows` heights (row-major, rows along z) spanning `size` on x and z
// from `corner`; uv runs 0..1 over the whole grid.
MeshData makeHeightfield(const std::vector<float>& heights, int columns, int rows, Vec2 size, Vec2 corner);

// The most samples a side of a drawn terrain has; finer height grids are drawn coarser.
constexpr int kMaxTerrainSide = 513;
// Every k-th sample of an n x n grid so that at most `maxSide` lie on a side, the last row and
// column kept. `side` gets the new side; empty and side == n when the grid is small enough.
std::vector<float> decimateHeights(const std::vector<float>& heights, int n, int maxSide, int& side);

// A primitive by the name scene files use; nullopt for anything else. Round primitives come in
// kPrimitiveLevels levels of detail, from 24 segments around down to 4; level 0 is the
// finest, and the only one boxes and planes have.
constexpr int kPrimitiveLevels = 5;
std::optional<MeshData> primitiveMesh(std::string_view name, int level = 0);
bool isPrimitiveName(std::string_view name);
bool isRoundPrimitive(std::string_view name);
// Each primitive's place in a table of them (0 .. kPrimitiveKinds - 1), -1 for other names.
constexpr int kPrimitiveKinds = 6;
int primitiveKind(std::string_view name);
// The radius of the sphere around a unit primitive, centred at its origin.
float primitiveRadius(std::string_view name);
// The longest of a pose's three axes: how much it can stretch a bounding sphere.
float largestScale(const Mat4& m);
// The level a round primitive needs when its bounding sphere is `pixels` in radius on screen:
// coarse enough that no edge lies more than about half a pixel off the true surface.
int primitiveLevel(float pixels);

struct ModelPart {
    std::string mesh;  // a primitive
    Mat4 local{1};
    Color color{1, 1, 1, 1};
    bool tinted = true;  // multiply by the renderer's colour; false keeps the part's own
};

struct Model {
    std::vector<ModelPart> parts;
    // a sphere around every part, in the model's space: a model out of view is dropped whole
    Vec3 centre{0};
    float radius = 0;
};

// Reads assets/prefabs/models/NAME.json:
//   { "parts": [ { "mesh": "box", "position": [0,0,0], "rotation": [0,0,0],
//                  "scale": [1,1,1], "color": [1,1,1] } ] }
// nullopt with `error` set when the file is missing or malformed.
std::optional<Model> loadModel(const std::filesystem::path& assetsDir, const std::string& name, std::string& error);

}  // namespace sky
