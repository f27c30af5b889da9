// Text with stb_truetype: one glyph atlas per pixel size, and the layout of a label in its rect
// (word wrap, explicit line breaks, the nine alignments). Screen pixels, y up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/screen.h"

namespace sky {

struct GlyphQuad {
    Vec2 min, max;      // screen
    Vec2 uvMin, uvMax;  // atlas, v down
};

struct GlyphAtlas {
    int pixelSize = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;  // width * height coverage; empty once taken (Font::takePixels)
    float ascent = 0, descent = 0, lineGap = 0;  // pixels; descent is negative
    struct Glyph {
        float x0, y0, x1, y1;        // quad offsets from the pen, y down
        float u0, v0, u1, v1;
        float advance;
    };
    std::map<uint32_t, Glyph> glyphs;
    float lineHeight() const { return ascent - descent + lineGap; }
};

class Font {
public:
    // The default face: DejaVu Sans from fonts-dejavu-core.
    static constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // nullptr with `error` set when the file is missing or not a font.
    static std::unique_ptr<Font> load(const std::filesystem::path& path, std::string& error);
    ~Font();

    // Sizes above kMaxAtlasSize are drawn from that atlas, scaled.
    static constexpr int kMaxAtlasSize = 96;
    const GlyphAtlas& atlas(int pixelSize);
    // The atlas's coverage, moved out to be uploaded: the font keeps only its glyphs' places.
    // Asked again, it is packed again.
    std::vector<uint8_t> takePixels(int pixelSize);

    float measure(std::string_view text, int pixelSize);  // width of one line
    // Quads of `text` laid out inside `rect`, wrapped at its width.
    std::vector<GlyphQuad> layout(std::string_view text, float pixelSize, const ScreenRect& rect,
                                  TextAlignment alignment, int* atlasSize = nullptr);

private:
    Font() = default;
    struct Face;
    std::unique_ptr<Face> face_;
    std::vector<uint8_t> data_;
    std::map<int, GlyphAtlas> atlases_;
    GlyphAtlas pack(int pixelSize) const;
};

// UTF-8 to code points; a broken sequence reads as U+FFFD.
std::vector<uint32_t> decodeUtf8(std::string_view text);

}  // namespace sky
