/*
 * Collects coloured, textured triangles in vertices_ and sends them to the GL as one draw when the
 * texture changes or the caller flushes. quad() and gradient() choose a texture through use() and
 * append through triangle(); text() lays a label out, or reuses its cached layout, and emits one
 * quad per glyph. A frame runs beginFrame(), then begin() with a projection, the drawing calls and
 * a closing flush(), since begin() discards whatever is still pending.
 */
#include "platform/render/batcher.h"

#include "platform/render/texture_cache.h"

namespace sky {

ShaderVariant* Batcher::program(int variant) {
    static const char* defines[kFlatVariants] = {"", "#define TEXTURED\n", "#define TEXTURED\n#define COVERAGE\n"};
    static const char* names[kFlatVariants] = {"flat", "flat (textured)", "flat (coverage)"};
    std::string error;
    ShaderVariant* v = shaders_.get(gl_, size_t(variant), defines[variant], names[variant], error);
    if (!error.empty()) log_.once(error);
    return v;
}

bool Batcher::ready() { return program(kFlatPlain) != nullptr; }

void Batcher::release() {
    for (Buffer& b : pool_) {
        gl_.destroy(b.vertices);
        gl_.destroy(b.array);
    }
    pool_.clear();
    for (auto& [size, h] : glyphs_) gl_.destroy(h);
    glyphs_.clear();
    shaders_.release(gl_);
}

void Batcher::beginFrame(uint64_t frame) {
    // frame_ still holds the previous frame's number here, so the sweep must run before it is
    // replaced; the other way round it would drop the labels just drawn.
    for (auto it = textCache_.begin(); it != textCache_.end();)
        it = it->second.frame != frame_ ? textCache_.erase(it) : std::next(it);
    frame_ = frame;
    used_ = 0;
}

void Batcher::begin(const Mat4& projection) {
    projection_ = projection;
    vertices_.clear();
    texture_ = textures_.white();
}

void Batcher::flush() {
    if (vertices_.empty()) return;
    bool glyphs = false;
    // A texture made by glyphTexture() holds coverage instead of colour and is recognised by its
    // handle, so it gets the coverage variant.
    for (auto& [size, h] : glyphs_) glyphs = glyphs || h == texture_;
    ShaderVariant* p = program(texture_ == textures_.white() ? kFlatPlain : glyphs ? kFlatCoverage : kFlatTextured);
    if (!p) {
        vertices_.clear();
        return;
    }
    gl_.useProgram(p->program);
    gl_.uniform(p->locations[kProjection], projection_);
    gl_.bindTexture(texture_);
    // The pool grows when a frame makes more batches than it holds. The attribute layout is
    // recorded in the new vertex array once, with its buffer bound: a vertex is 36 bytes, position
    // at 0, uv at 12, colour at 20.
    if (used_ == pool_.size()) {
        Buffer b;
        b.array = gl_.createVertexArray();
        b.vertices = gl_.createBuffer();
        gl_.bindVertexArray(b.array);
        gl_.bindVertexBuffer(b.vertices);
        gl_.attribute(0, 3, AttribType::Float, false, sizeof(Vertex), 0);
        gl_.attribute(1, 2, AttribType::Float, false, sizeof(Vertex), 3 * sizeof(float));
        gl_.attribute(2, 4, AttribType::Float, false, sizeof(Vertex), 5 * sizeof(float));
        pool_.push_back(b);
    }
    Buffer& b = pool_[used_++];
    gl_.bindVertexArray(b.array);
    gl_.bindVertexBuffer(b.vertices);
    gl_.vertexData(vertices_.data(), vertices_.size() * sizeof(Vertex), BufferUsage::Stream);
    gl_.drawTriangles(vertices_.size());
    stats_.drawCalls++;
    stats_.flatTriangles += vertices_.size() / 3;
    gl_.bindVertexArray({});
    vertices_.clear();
}

void Batcher::use(TextureHandle texture) {
    if (!texture) texture = textures_.white();
    // The pending triangles belong to the old texture, so they go out before texture_ changes;
    // flush() reads it to bind and to pick the variant.
    if (!(texture == texture_)) {
        flush();
        texture_ = texture;
    }
}

void Batcher::triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Color ca, Color cb, Color cc) {
    vertices_.push_back({a.x, a.y, a.z, ua.x, ua.y, ca.r, ca.g, ca.b, ca.a});
    vertices_.push_back({b.x, b.y, b.z, ub.x, ub.y, cb.r, cb.g, cb.b, cb.a});
    vertices_.push_back({c.x, c.y, c.z, uc.x, uc.y, cc.r, cc.g, cc.b, cc.a});
}

void Batcher::quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color c, TextureHandle texture) {
    use(texture);
    Vec3 a(min.x, min.y, 0), b(max.x, min.y, 0), d(max.x, max.y, 0), e(min.x, max.y, 0);
    // The smaller v goes to the top edge: with uvMin.y 0 and uvMax.y 1, the bottom corners a and b
    // get v 1.
    Vec2 ua(uvMin.x, uvMax.y), ub(uvMax.x, uvMax.y), ud(uvMax.x, uvMin.y), ue(uvMin.x, uvMin.y);
    triangle(a, b, d, ua, ub, ud, c, c, c);
    triangle(a, d, e, ua, ud, ue, c, c, c);
}

void Batcher::gradient(Vec2 min, Vec2 max, Color bottom, Color top, float z) {
    use(textures_.white());
    Vec3 a(min.x, min.y, z), b(max.x, min.y, z), d(max.x, max.y, z), e(min.x, max.y, z);
    Vec2 uv(0.5f);
    triangle(a, b, d, uv, uv, uv, bottom, bottom, top);
    triangle(a, d, e, uv, uv, uv, bottom, top, top);
}

Font* Batcher::labelFont() {
    // The flag is set before the load, so a missing font is tried once and not again for every
    // label.
    if (!fontTried_) {
        fontTried_ = true;
        std::string error;
        font_ = Font::load(Font::kDefaultPath, error);
        if (!font_) log_.once(error + "; labels are not drawn");
    }
    return font_.get();
}

// `atlasSize`: an atlas's own size, as Font::layout gives it
TextureHandle Batcher::glyphTexture(Font& font, int atlasSize) {
    auto it = glyphs_.find(atlasSize);
    if (it != glyphs_.end()) return it->second;
    const GlyphAtlas& atlas = font.atlas(atlasSize);
    // the driver keeps its own copy
    std::vector<uint8_t> coverage = font.takePixels(atlas.pixelSize);
    TextureHandle h = gl_.createCoverageTexture(atlas.width, atlas.height, coverage.data());
    glyphs_[atlasSize] = h;
    return h;
}

void Batcher::text(const void* owner, const std::string& text, float pixelSize, const ScreenRect& rect, TextAlignment alignment,
                   Color color) {
    // A label skipped here keeps its old frame number, so the next beginFrame() drops its cached
    // layout.
    if (text.empty() || color.a <= 0) return;
    Font* f = labelFont();
    if (!f) return;
    CachedText scratch;
    CachedText& entry = owner ? textCache_[owner] : scratch;
    // Colour is not compared, as it only goes into the vertices: a fading label keeps its layout.
    // Frame 0 marks an entry the map lookup has just made.
    if (!owner || entry.frame == 0 || entry.text != text || entry.size != pixelSize || entry.alignment != alignment ||
        entry.rect.min != rect.min || entry.rect.max != rect.max) {
        entry.text = text;
        entry.size = pixelSize;
        entry.rect = rect;
        entry.alignment = alignment;
        entry.quads = f->layout(text, pixelSize, rect, alignment, &entry.atlasSize);
    }
    entry.frame = frame_;
    TextureHandle tex = glyphTexture(*f, entry.atlasSize);
    for (const GlyphQuad& q : entry.quads) quad(q.min, q.max, q.uvMin, q.uvMax, color, tex);
}

}  // namespace sky
