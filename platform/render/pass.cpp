/*
 * Gives a mesh draw its program and its per-instance data. MeshShaders::use binds a variant and
 * fills in its view uniforms when the frame number is new to it. InstanceBuffer expects layout()
 * on a vertex array first, then the frame's upload(), then bind() to move the attributes to a
 * batch's first instance.
 */
#include "platform/render/pass.h"

#include "platform/core/log.h"

namespace sky {

Instance makeInstance(const Mat4& m, Color c, Vec2 tiling, Vec2 offset) {
    Instance i;
    // Matrices are indexed column first, so each row gathers one component of all four columns and
    // its w holds the translation. The dropped fourth row is 0, 0, 0, 1 for an affine matrix.
    i.row0 = Vec4(m[0][0], m[1][0], m[2][0], m[3][0]);
    i.row1 = Vec4(m[0][1], m[1][1], m[2][1], m[3][1]);
    i.row2 = Vec4(m[0][2], m[1][2], m[2][2], m[3][2]);
    i.color = Vec4(c.r, c.g, c.b, c.a);
    i.uv = Vec4(tiling, offset);
    return i;
}

void RenderLog::once(const std::string& text) {
    if (said_.insert(text).second) Log::info("render: " + text);
}

ShaderVariant* MeshShaders::variant(int variant) {
    static const char* defines[kMeshVariants] = {"#define TEXTURED\n", "#define TEXTURED\n#define TERRAIN\n"};
    static const char* names[kMeshVariants] = {"mesh", "mesh (terrain)"};
    std::string error;
    ShaderVariant* v = variants_.get(gl_, size_t(variant), defines[variant], names[variant], error);
    if (!error.empty()) log_.once(error);
    return v;
}

ShaderVariant* MeshShaders::use(int which, const View& view, uint64_t frame) {
    ShaderVariant* p = variant(which);
    if (!p) return nullptr;
    gl_.useProgram(p->program);
    // Uniform values stay with their program, so one setting lasts the frame. A different view
    // under the same frame number would keep the earlier view's values.
    if (p->frame == frame) return p;
    p->frame = frame;
    const int* loc = p->locations.data();
    gl_.uniform(loc[kViewProj], view.viewProj);
    gl_.uniform(loc[kCamPos], view.position);
    gl_.uniform(loc[kFogColor], Vec3(view.horizon.r, view.horizon.g, view.horizon.b));
    gl_.uniform(loc[kFog], Vec2(view.fogStart, view.fogEnd));
    gl_.uniform(loc[kToLight], view.toLight);
    gl_.uniform(loc[kLightColor], Vec3(view.lightColor.r, view.lightColor.g, view.lightColor.b));
    gl_.uniform(loc[kAmbient], Vec3(view.ambient.r, view.ambient.g, view.ambient.b));
    return p;
}

void InstanceBuffer::layout() {
    gl_.bindVertexBuffer(buffer_);
    for (uint32_t a = 0; a < 5; ++a) gl_.instanced(kInstanceAttrib + a);
}

void InstanceBuffer::bind(size_t first) {
    gl_.bindVertexBuffer(buffer_);
    // An Instance is five Vec4s, 80 bytes: for first = 3 and a = 2 the offset is 240 + 32 = 272.
    for (uint32_t a = 0; a < 5; ++a)
        gl_.repoint(kInstanceAttrib + a, 4, AttribType::Float, false, sizeof(Instance), first * sizeof(Instance) + a * sizeof(Vec4));
}

void InstanceBuffer::upload(const std::vector<Instance>& instances) {
    if (instances.empty()) return;
    gl_.bindVertexBuffer(buffer_);
    gl_.vertexData(instances.data(), instances.size() * sizeof(Instance), BufferUsage::Stream);
}

}  // namespace sky
