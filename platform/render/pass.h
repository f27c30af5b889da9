// What the scene passes share: the frame's view (camera, light, fog), the per-instance format
// the mesh shader reads, that shader's variants with the view's uniforms, log lines said once,
// and the frame's counts. Depends on the GL layer only.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/render/gl.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/render/terrain_chunks.h"

namespace sky {

// Uniforms by slot: locations are looked up once, at link.
enum Uniform {
    kViewProj,
    kCamPos,
    kToLight,
    kLightColor,
    kAmbient,
    kFog,
    kFogColor,
    kTerrain,
    kRockTop,
    kGrid,
    kProjection,
    kUniformCount
};
inline constexpr const char* kUniformNames[kUniformCount] = {"uViewProj", "uCamPos", "uToLight", "uLightColor", "uAmbient", "uFog",
                                                             "uFogColor", "uTerrain", "uRockTop", "uGrid", "uProjection"};

// Shader variants: one program per combination instead of branches on uniforms.
// A software GL compiles each program for each draw state it meets, and that is most of the
// first frame: surfaces share one variant (plain ones sample a white texel), and glyphs (one
// byte of coverage, read as white with that alpha) draw with the coverage flat variant.
enum MeshVariant { kMeshTextured, kMeshTerrain, kMeshVariants };

struct View {
    Mat4 viewProj{1};
    Frustum frustum;
    Vec3 position{0}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
    Color horizon, zenith;
    float farPlane = 1000;
    float fogStart = 1000, fogEnd = 5000;
    float fogAt(float distance) const { return std::clamp((distance - fogStart) / std::max(fogEnd - fogStart, 1.0f), 0.0f, 1.0f); }
    Vec3 toLight{0, 1, 0};
    Color lightColor, ambient;
    float pixelsPerUnit = 1;  // on screen, of a length one unit away, across the view
};

// One instance of a mesh: its model matrix (the top three rows), colour and uv transform.
struct Instance {
    Vec4 row0, row1, row2;
    Vec4 color;
    Vec4 uv;  // tiling, offset
};
inline constexpr uint32_t kInstanceAttrib = 3;  // 3..7

Instance makeInstance(const Mat4& m, Color c, Vec2 tiling, Vec2 offset);

// The faces a closed surface keeps under `model`.
inline Faces frontFaces(const Mat4& model) {
    return glm::determinant(glm::mat3(model)) < 0 ? Faces::FrontMirrored : Faces::Front;
}

// Log lines said once per renderer.
class RenderLog {
public:
    void once(const std::string& text);

private:
    std::set<std::string, std::less<>> said_;
};

// The mesh shader's variants; each sets the view's uniforms once a frame.
class MeshShaders {
public:
    explicit MeshShaders(Gl& gl, RenderLog& log) : gl_(gl), log_(log) {}
    void setSources(std::string vs, std::string fs) { variants_.setSources(std::move(vs), std::move(fs)); }
    // Compiled on first use; nullptr (logged once) when it does not compile.
    ShaderVariant* variant(int variant);
    // In use with `view`'s uniforms; nullptr as variant() gives.
    ShaderVariant* use(int variant, const View& view, uint64_t frame);
    void release() { variants_.release(gl_); }

private:
    Gl& gl_;
    RenderLog& log_;
    ShaderVariants variants_{kMeshVariants, kUniformNames, kUniformCount};
};

// The shared per-instance buffer: the frame's instances go up in one upload.
class InstanceBuffer {
public:
    explicit InstanceBuffer(Gl& gl) : gl_(gl) {}
    void create() { buffer_ = gl_.createBuffer(); }
    void release() { gl_.destroy(buffer_); }
    // The bound vertex array's instance attributes, their divisor set; offsets come per batch.
    void layout();
    // Points the bound vertex array's instance attributes at instance `first`.
    void bind(size_t first);
    void upload(const std::vector<Instance>& instances);

private:
    Gl& gl_;
    BufferHandle buffer_;
};

}  // namespace sky
