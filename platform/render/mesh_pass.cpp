/*
 * Draws a view's meshes by instancing. collect drops what is out of view or too small and makes a
 * DrawItem of each primitive left, taking models apart into their parts; sort orders the two
 * lists; draw turns each run of like items into one instanced call. Primitives are uploaded and
 * models loaded on first use, then kept. draw reads instance data by list position from `base` on,
 * so that data has to follow the lists' sorted order.
 */
#include "platform/render/mesh_pass.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/preparation.h"
#include "platform/render/texture_cache.h"

namespace sky {

namespace {

// Meshes smaller than this on screen (in radius, pixels, across their two largest sides) are not
// drawn: a speck a pixel or two across, lit now and then, costs a software rasteriser as much
// as a large mesh.
constexpr float kSmallestPixels = 1.0f;

// The middle one of the three axis scales: how wide a long thin mesh (a stripe) is.
float middleScale(const Mat4& m) {
    // Squared lengths, so one root is enough. Scales 10, 0.1 and 1 square to 100, 0.01 and 1, and
    // max(0.01, min(100, 1)) picks 1.
    float a = glm::dot(Vec3(m[0]), Vec3(m[0])), b = glm::dot(Vec3(m[1]), Vec3(m[1])), c = glm::dot(Vec3(m[2]), Vec3(m[2]));
    return std::sqrt(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

// Culling would make a plane vanish from behind. Other shapes are judged by their final pose, part
// and object combined, since a mirroring scale turns the winding.
Faces facesOf(std::string_view primitive, const Mat4& model) {
    return primitive == "plane" ? Faces::Both : frontFaces(model);
}

}  // namespace

void MeshPass::release() {
    for (auto& kind : primitives_)
        for (GpuMesh& m : kind) {
            gl_.destroy(m.array);
            gl_.destroy(m.vertices);
            gl_.destroy(m.indices);
            // primitive() takes an empty array handle to mean not uploaded, so the mesh is built
            // again when next asked for.
            m = {};
        }
}

GpuMesh MeshPass::upload(const MeshData& data) {
    const auto& [vertices, indices] = data;
    GpuMesh m;
    m.array = gl_.createVertexArray();
    m.vertices = gl_.createBuffer();
    m.indices = gl_.createBuffer();
    // The array is bound first because it records the index buffer, and each attribute records the
    // vertex buffer bound at that moment. Unbinding at the end keeps later index binds from
    // changing this array.
    gl_.bindVertexArray(m.array);
    gl_.bindVertexBuffer(m.vertices);
    gl_.vertexData(vertices.data(), vertices.size() * sizeof(Vertex), BufferUsage::Static);
    gl_.bindIndexBuffer(m.indices);
    gl_.indexData(indices.data(), indices.size() * sizeof(uint32_t), BufferUsage::Static);
    gl_.attribute(0, 3, AttribType::Float, false, sizeof(Vertex), offsetof(Vertex, position));
    gl_.attribute(1, 3, AttribType::Float, false, sizeof(Vertex), offsetof(Vertex, normal));
    gl_.attribute(2, 2, AttribType::Float, false, sizeof(Vertex), offsetof(Vertex, uv));
    instances_.layout();
    gl_.bindVertexArray({});
    m.count = indices.size();
    return m;
}

const GpuMesh* MeshPass::primitive(std::string_view name, int level) {
    int kind = primitiveKind(name);
    if (kind < 0) return nullptr;
    // Box and plane have a single shape, so every level shares slot 0 instead of uploading the
    // same mesh again.
    level = isRoundPrimitive(name) ? std::clamp(level, 0, kPrimitiveLevels - 1) : 0;
    GpuMesh& m = primitives_[kind][level];
    if (!m.array) {
        auto data = primitiveMesh(name, level);
        if (!data) return nullptr;
        m = upload(*data);
    }
    return &m;
}

const Model* MeshPass::model(const std::string& name) {
    auto it = models_.find(name);
    if (it == models_.end()) {
        std::string error;
        auto* prepared = engine_.findService<RenderPreparation>();
        auto made = prepared ? prepared->takeModel(name, error) : std::nullopt;
        auto loaded = made ? std::move(*made) : loadModel(engine_.config().assetsDir, name, error);
        if (!loaded) log_.once(error + "; the mesh is not drawn");
        // A failed load is stored as an empty entry, so later calls return nullptr without trying
        // the file again.
        it = models_.emplace(name, std::move(loaded)).first;
    }
    return it->second ? &*it->second : nullptr;
}

void MeshPass::collect(const std::vector<MeshDraw>& seen, const View& view, std::vector<DrawItem>& opaque,
                       std::vector<DrawItem>& transparent) {
    auto add = [&](std::string_view primitiveName, const Mat4& model, Color color, const MeshRenderer& r) {
        Vec3 centre(model[3]);
        float unit = primitiveRadius(primitiveName), radius = unit * largestScale(model);
        if (!view.frustum.touchesSphere(centre, radius)) return;
        float distance = glm::length(centre - view.position);
        // pixels on screen a unit there is across; inside its sphere, as if very near
        float perUnit = distance > radius ? view.pixelsPerUnit / distance : 1e9f;
        // a stripe goes when it is thinner than a pixel, however long it is
        if (unit * middleScale(model) * perUnit < kSmallestPixels) return;
        // With pixelsPerUnit 1000 and a distance of 50, a unit sphere of radius 0.5 covers 20 *
        // 0.5 = 10 pixels, which is level 3.
        const GpuMesh* g = primitive(primitiveName, primitiveLevel(radius * perUnit));
        if (!g) return;
        TextureHandle tex = r.texture.empty() ? TextureHandle{} : textures_.named(r.texture);
        DrawItem item{g, tex, makeInstance(model, color, r.tiling, r.offset), 0, facesOf(primitiveName, model)};
        // Only the renderer's flag or the colour's alpha leads to blending; the texture's alpha is
        // not looked at. Opaque items keep distance 0, which their sort does not use.
        if (r.transparent || color.a < 1) {
            item.distance = distance;
            transparent.push_back(item);
        } else {
            opaque.push_back(item);
        }
    };
    for (const MeshDraw& p : seen) {
        const MeshRenderer& r = *p.renderer;
        if (isPrimitiveName(r.mesh)) {
            add(r.mesh, p.model, r.color, r);
            continue;
        }
        const Model* m = model(r.mesh);
        if (!m) continue;
        Vec3 centre(p.model * Vec4(m->centre, 1));
        float radius = m->radius * largestScale(p.model);
        // One test of the whole model spares testing its parts when it is out of view; the parts
        // of one that passes are still tested singly in `add`.
        if (!view.frustum.touchesSphere(centre, radius)) continue;
        float distance = glm::length(centre - view.position);
        if (distance > radius && radius * view.pixelsPerUnit / distance < kSmallestPixels) continue;
        for (const ModelPart& part : m->parts) {
            // A tinted part takes the renderer's colour as it is; any other multiplies the two, so
            // red (1, 0, 0) under grey 0.5 gives (0.5, 0, 0).
            Color c = part.tinted ? r.color
                                  : Color{part.color.r * r.color.r, part.color.g * r.color.g, part.color.b * r.color.b,
                                          part.color.a * r.color.a};
            add(part.mesh, p.model * part.local, c, r);
        }
    }
}

void MeshPass::sort(std::vector<DrawItem>& opaque, std::vector<DrawItem>& transparent) {
    // These are the keys draw compares, so like items end up side by side and share a call.
    // Ordering meshes by address is enough for grouping.
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
        if (bool(a.texture) != bool(b.texture)) return !a.texture;
        if (!(a.texture == b.texture)) return a.texture < b.texture;
        if (a.mesh != b.mesh) return a.mesh < b.mesh;
        return a.faces < b.faces;
    });
    // Farthest first, since blending needs what lies behind to be there already; a stable sort
    // keeps items at equal distance in the order they were collected.
    std::stable_sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
}

void MeshPass::draw(const std::vector<DrawItem>& items, size_t base, const View& view, uint64_t frame) {
    for (size_t i = 0; i < items.size();) {
        size_t j = i + 1;
        // Only neighbours merge: transparent items A, A, B, A take three calls, because pulling
        // the last A forward would break the depth order.
        while (j < items.size() && items[j].mesh == items[i].mesh && items[j].texture == items[i].texture &&
               items[j].faces == items[i].faces)
            ++j;
        const DrawItem& first = items[i];
        if (shaders_.use(kMeshTextured, view, frame)) {
            gl_.faces(first.faces);
            gl_.bindTexture(first.texture ? first.texture : textures_.white());
            gl_.bindVertexArray(first.mesh->array);
            // The draw call has no argument for a first instance, so the run's start is set here.
            instances_.bind(base + i);
            gl_.drawIndexedInstanced(first.mesh->count, 0, j - i);
            stats_.drawCalls++;
            stats_.meshTriangles += first.mesh->count / 3 * (j - i);
            stats_.meshInstances += j - i;
        }
        i = j;
    }
    gl_.faces(Faces::Both);
}

}  // namespace sky
