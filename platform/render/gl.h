// The GL layer: the one place the renderer calls GLES 3.0 (WebGL2 takes the same calls).
// Buffers, vertex arrays, textures, shader programs and their variants, draw state and the
// frame target. Passes hold handles, never GL names: a handle carries its slot's generation, so
// one kept past its object's deletion resolves to nothing instead of to whatever reuses the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/math.h"

namespace sky {

template <class Tag>
struct GlHandle {
    uint32_t index = 0;  // 0: none
    uint32_t generation = 0;
    explicit operator bool() const { return index != 0; }
    friend bool operator==(GlHandle a, GlHandle b) { return a.index == b.index && a.generation == b.generation; }
    // by slot: handles made in turn sort in the order they were made
    friend bool operator<(GlHandle a, GlHandle b) { return a.index < b.index; }
};

using BufferHandle = GlHandle<struct GlBufferTag>;
using VertexArrayHandle = GlHandle<struct GlVertexArrayTag>;
using TextureHandle = GlHandle<struct GlTextureTag>;
using ProgramHandle = GlHandle<struct GlProgramTag>;

// GL names by slot. A slot freed moves on to its next generation, so every handle to it is stale.
template <class Tag>
class GlPool {
public:
    using Handle = GlHandle<Tag>;
    GlHandle<Tag> add(uint32_t name) {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            slots_.push_back({});
            index = uint32_t(slots_.size());
        }
        Slot& s = slots_[index - 1];
        s.name = name;
        return {index, s.generation};
    }
    // The GL name, 0 for no handle or a stale one.
    uint32_t name(GlHandle<Tag> h) const {
        if (!h.index || h.index > slots_.size()) return 0;
        const Slot& s = slots_[h.index - 1];
        return s.generation == h.generation ? s.name : 0;
    }
    bool live(GlHandle<Tag> h) const { return name(h) != 0; }
    // Frees the slot; the GL name to delete, 0 when the handle was already stale.
    uint32_t remove(GlHandle<Tag> h) {
        uint32_t n = name(h);
        if (!n) return 0;
        Slot& s = slots_[h.index - 1];
        s.name = 0;
        ++s.generation;
        free_.push_back(h.index);
        return n;
    }
    // Every live name, for a release of everything.
    template <class F>
    void forEachName(F&& f) const {
        for (const Slot& s : slots_)
            if (s.name) f(s.name);
    }
    void clear() {
        for (Slot& s : slots_)
            if (s.name) {
                s.name = 0;
                ++s.generation;
            }
        free_.clear();
        for (uint32_t i = uint32_t(slots_.size()); i > 0; --i) free_.push_back(i);
    }

private:
    struct Slot {
        uint32_t name = 0;
        uint32_t generation = 1;
    };
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

enum class AttribType : uint8_t { Float, UnsignedShort, Byte };
enum class BufferUsage : uint8_t { Static, Stream };
enum class TextureFilter : uint8_t { Nearest, LinearNearestMip, NearestNearestMip, LinearLinearMip, Linear };
enum class BlendMode : uint8_t { Off, Alpha, Additive };
// Which faces a draw keeps. Closed primitives lose their back faces before the rasteriser sees
// them; a mirrored pose turns their winding, and planes are seen from both sides.
enum class Faces : uint8_t { Both, Front, FrontMirrored };

// An RGBA image with its mip chain averaged here: a software GL makes mipmaps by drawing, and
// compiling the shaders for that costs the first frame tens of milliseconds.
struct TextureDesc {
    int width = 0, height = 0;
    const uint8_t* rgba = nullptr;
    bool repeat = false;
    TextureFilter minFilter = TextureFilter::LinearLinearMip;
    bool mipmaps = true;
};

class Gl {
public:
    // Reads what the current context offers; call with it current.
    void setUp();
    bool softwareGl() const { return softwareGl_; }  // llvmpipe or softpipe: rasterised by CPU threads at each flush
    int maxTextureSize() const { return maxTextureSize_; }
    // Deletes every object still held; handles all go stale.
    void releaseAll();

    // ---- buffers and vertex arrays
    BufferHandle createBuffer();
    void destroy(BufferHandle& h);
    void bindVertexBuffer(BufferHandle h);
    void bindIndexBuffer(BufferHandle h);  // into the bound vertex array
    void vertexData(const void* data, size_t bytes, BufferUsage usage);  // the bound vertex buffer
    void indexData(const void* data, size_t bytes, BufferUsage usage);   // the bound index buffer
    VertexArrayHandle createVertexArray();
    void destroy(VertexArrayHandle& h);
    void bindVertexArray(VertexArrayHandle h);  // none: unbinds
    // Attribute `slot` of the bound array reads the bound vertex buffer.
    void attribute(uint32_t slot, int components, AttribType type, bool normalized, size_t stride, size_t offset);
    // The same, its enabled state left as it is: a new offset into the buffer.
    void repoint(uint32_t slot, int components, AttribType type, bool normalized, size_t stride, size_t offset);
    void instanced(uint32_t slot);  // advances once per instance, enabled

    // ---- textures (unit 0)
    // Empty when the GL refused it (too large, out of memory); `checked` looks for that.
    TextureHandle createTexture(const TextureDesc& desc, bool checked = false);
    // One byte of coverage a texel, in the red channel: the shader that draws it reads that as
    // white with that alpha (WebGL2 has no texture swizzle to do it here).
    TextureHandle createCoverageTexture(int width, int height, const uint8_t* coverage);
    void destroy(TextureHandle& h);
    void bindTexture(TextureHandle h);

    // ---- programs
    // Compiled and linked with `defines` after the sources' #version line; empty with `error`
    // set on a failure. Its `uTex` sampler reads unit 0. `uniforms`: names looked up at link,
    // into `locations` by position.
    ProgramHandle createProgram(const std::string& vs, const std::string& fs, const char* defines, const std::string& name,
                                const char* const* uniforms, int uniformCount, int* locations, std::string& error);
    void destroy(ProgramHandle& h);
    void useProgram(ProgramHandle h);  // a no-op when already in use
    void uniform(int location, const Mat4& m);
    void uniform(int location, Vec3 v);
    void uniform(int location, Vec2 v);
    void uniform(int location, float v);

    // ---- state
    void depthTest(bool on);  // LEQUAL while on
    void depthWrite(bool on);
    void blend(BlendMode mode);
    void polygonOffset(bool on, float factor = 0, float units = 0);  // factor and units kept when off
    // Meshes wind their outer faces anticlockwise about the outward normal; the z mirror
    // between world and eye shows them clockwise on screen.
    void faces(Faces f);
    void resetFaces();  // culling off, as the frame starts

    // ---- drawing and the frame target
    void viewport(int width, int height);
    void clear(Color c);  // colour and depth
    void drawTriangles(size_t vertices);
    void drawIndexedInstanced(size_t indices, size_t firstIndex, size_t instances);
    void flush();
    // Bottom row first.
    void readPixels(int width, int height, uint8_t* rgba);

private:
    bool softwareGl_ = false;
    int maxTextureSize_ = 2048;
    uint32_t program_ = 0;  // in use
    Faces faces_ = Faces::Both;
    GlPool<GlBufferTag> buffers_;
    GlPool<GlVertexArrayTag> arrays_;
    GlPool<GlTextureTag> textures_;
    GlPool<GlProgramTag> programs_;
};

// The variants of one shader pair: one program per set of defines, compiled the first time it is
// asked for, instead of branches on uniforms. A failure is logged once and the variant stays off.
struct ShaderVariant {
    ProgramHandle program;
    bool tried = false;
    std::vector<int> locations;
    uint64_t frame = 0;  // the frame whose view uniforms it holds
};

class ShaderVariants {
public:
    ShaderVariants(size_t count, const char* const* uniforms, int uniformCount)
        : uniforms_(uniforms), uniformCount_(uniformCount), variants_(count) {}
    void setSources(std::string vs, std::string fs) {
        vs_ = std::move(vs);
        fs_ = std::move(fs);
    }
    // nullptr when it does not compile; the first time, `error` says why. `label`: the
    // variant's name in that text. `variant` < the count made with.
    ShaderVariant* get(Gl& gl, size_t variant, const char* defines, const std::string& label, std::string& error);
    void release(Gl& gl);

private:
    std::string vs_, fs_;
    const char* const* uniforms_;
    int uniformCount_;
    std::vector<ShaderVariant> variants_;
};

}  // namespace sky
