// The 2D batcher: triangles of one texture streamed to the GL in as few draws as the textures
// allow, with glyphs drawn from the label font's atlases like any sprite. The sky, the
// particles, the UI and the ad overlays all draw through it. Depends on the GL layer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/screen.h"
#include "platform/render/font.h"
#include "platform/render/gl.h"
#include "platform/render/pass.h"

namespace sky {

class TextureCache;

class Batcher {
public:
    Batcher(Gl& gl, TextureCache& textures, RenderLog& log, RenderStats& stats) : gl_(gl), textures_(textures), log_(log), stats_(stats) {}
    void setSources(std::string vs, std::string fs) { shaders_.setSources(std::move(vs), std::move(fs)); }
    bool ready();  // the plain variant compiles
    void release();

    // A new frame: the batches stream into fresh buffers again; labels not drawn in the last
    // frame lose their cached layout.
    void beginFrame(uint64_t frame);

    // Triangles from here on go through `projection`.
    void begin(const Mat4& projection);
    void flush();
    // Switches texture (empty: plain colour), flushing what was drawn with another one.
    void use(TextureHandle texture);
    void triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Color ca, Color cb, Color cc);
    // uv v runs down the image (row 0 on top), as textures are stored
    void quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color c, TextureHandle texture = {});
    void gradient(Vec2 min, Vec2 max, Color bottom, Color top, float z = 0);
    // A label laid out in `rect`. `owner` keys the laid-out glyphs, so a label whose text, size
    // and rect stay the same is not laid out again; nullptr lays out every time.
    void text(const void* owner, const std::string& text, float pixelSize, const ScreenRect& rect, TextAlignment alignment,
              Color color);

private:
    struct Vertex {
        float x, y, z, u, v, r, g, b, a;
    };
    // A software GL waits for the frame drawn so far before it overwrites a buffer that frame
    // reads, so every batch of a frame streams into a buffer of its own.
    struct Buffer {
        VertexArrayHandle array;
        BufferHandle vertices;
    };
    struct CachedText {
        std::string text;
        float size = 0;
        ScreenRect rect;
        TextAlignment alignment{};
        int atlasSize = 0;
        std::vector<GlyphQuad> quads;
        uint64_t frame = 0;
    };
    enum FlatVariant { kFlatPlain, kFlatTextured, kFlatCoverage, kFlatVariants };
    ShaderVariant* program(int variant);
    Font* labelFont();  // loaded at the first label drawn, not at start-up
    TextureHandle glyphTexture(Font& font, int atlasSize);

    Gl& gl_;
    TextureCache& textures_;
    RenderLog& log_;
    RenderStats& stats_;
    ShaderVariants shaders_{kFlatVariants, kUniformNames, kUniformCount};
    uint64_t frame_ = 0;
    Mat4 projection_{1};
    std::vector<Vertex> vertices_;
    TextureHandle texture_;
    std::vector<Buffer> pool_;
    size_t used_ = 0;
    std::unique_ptr<Font> font_;
    bool fontTried_ = false;
    std::map<int, TextureHandle> glyphs_;
    std::map<const void*, CachedText> textCache_;
};

}  // namespace sky
