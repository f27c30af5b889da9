/*
 * Turns font files into glyph atlases and text into textured quads. Loading checks the file before
 * stb_truetype reads it, and the font keeps the bytes because stb goes on reading from them. An
 * atlas is packed the first time its pixel size is asked for and then cached; measuring and layout
 * both decode UTF-8 and take their advances from it. The bitmap can be moved out for upload while
 * the glyph metrics stay, and it is packed again if it is asked for later.
 */
#include "platform/render/font.h"

#include <algorithm>
#include <cmath>

#include "platform/core/files.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace sky {

// Defined here so that stb's types stay out of the header.
struct Font::Face {
    stbtt_fontinfo info;
};

namespace {

// Latin-1 and the punctuation labels use; anything else falls back to '?'.
const std::vector<std::pair<uint32_t, uint32_t>> kRanges = {{32, 127}, {160, 256}, {0x2010, 0x2027}, {0x2122, 0x2123}};

// Starts at 64, so the result is never smaller than that.
int nextPowerOfTwo(int v) {
    int p = 64;
    while (p < v) p *= 2;
    return p;
}

// Font files store numbers with the high byte first. The caller makes sure that four bytes are
// there.
uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | uint32_t(d[at + 3]);
}

// stb_truetype trusts the offsets in the file: check the table directory before it reads one.
bool plausibleFont(const std::vector<uint8_t>& d) {
    if (d.size() < 12) return false;
    uint32_t tag = be32(d, 0);
    if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */) return false;
    size_t tables = size_t(d[4]) << 8 | d[5];
    // The header takes 12 bytes and each directory entry 16, so ten tables need at least 172
    // bytes.
    if (tables == 0 || 12 + tables * 16 > d.size()) return false;
    for (size_t i = 0; i < tables; ++i) {
        size_t entry = 12 + i * 16;
        // 64-bit sums keep offset + length from wrapping round to a small number that would pass
        // the check.
        uint64_t offset = be32(d, entry + 8), length = be32(d, entry + 12);
        if (offset + length > d.size()) return false;
    }
    return true;
}

}  // namespace

// Malformed input does not fail: each byte that cannot start or complete a sequence becomes U+FFFD
// and decoding goes on.
std::vector<uint32_t> decodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto c = uint8_t(s[i]);
        // The leading bits tell how many bytes follow: 0xC3 shifted right by 5 is 6, so one more.
        // A continuation byte in first place matches nothing and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= s.size() || (uint8_t(s[i + size_t(k)]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each following byte adds six bits: 0xC3 0xA9 gives 3 * 64 + 41 = 233, the letter é.
            cp = (cp << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Skips just the first byte, so a good character right after a cut-off sequence is
            // still read.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

std::unique_ptr<Font> Font::load(const std::filesystem::path& path, std::string& error) {
    std::optional<std::vector<uint8_t>> bytes = readFileBytes(path, size_t(64) << 20);
    if (!bytes) {
        error = "no font file " + path.string();
        return nullptr;
    }
    std::unique_ptr<Font> font(new Font());
    // The bytes move into the font before stb sees them, since it keeps the pointer it is given.
    font->data_ = std::move(*bytes);
    font->face_ = std::make_unique<Face>();
    // The directory check must stay on the left: it stops stb from being called on a file that
    // fails it.
    if (!plausibleFont(font->data_) ||
        !stbtt_InitFont(&font->face_->info, font->data_.data(), stbtt_GetFontOffsetForIndex(font->data_.data(), 0))) {
        error = "not a font: " + path.string();
        return nullptr;
    }
    return font;
}

// Defaulted here, where Face is complete, because unique_ptr needs the full type to delete it.
Font::~Font() = default;

const GlyphAtlas& Font::atlas(int pixelSize) {
    // The cache goes by the clamped size, so a request for 2 shares the atlas of 4. Callers
    // compare with the atlas's own pixelSize to scale the difference away.
    pixelSize = std::clamp(pixelSize, 4, kMaxAtlasSize);
    auto found = atlases_.find(pixelSize);
    if (found != atlases_.end()) return found->second;
    return atlases_.emplace(pixelSize, pack(pixelSize)).first->second;
}

std::vector<uint8_t> Font::takePixels(int pixelSize) {
    // The inner atlas() call creates the entry if needed, so at() finds it.
    GlyphAtlas& a = atlases_.at(atlas(pixelSize).pixelSize);
    // Empty means the bitmap was taken before. Packing the same size again gives the same layout,
    // so the cached glyph coordinates still match.
    if (a.alpha.empty()) a.alpha = pack(a.pixelSize).alpha;
    return std::move(a.alpha);
}

GlyphAtlas Font::pack(int pixelSize) const {
    GlyphAtlas a;
    a.pixelSize = pixelSize;
    int count = 0;
    // The upper ends are exclusive: 95 + 96 + 23 + 1 makes 215 glyphs.
    for (auto [lo, hi] : kRanges) count += int(hi - lo);
    // A first guess from the glyphs' rough area: at 32 pixels the root is 406, plus 32 is 438,
    // which rounds up to 512.
    int side = nextPowerOfTwo(int(std::sqrt(float(count) * float(pixelSize * pixelSize) * 0.75f)) + pixelSize);
    std::vector<std::vector<stbtt_packedchar>> packed;
    for (;; side *= 2) {
        a.width = a.height = side;
        a.alpha.assign(size_t(side) * size_t(side), 0);
        stbtt_pack_context pc;
        // One pixel of padding keeps neighbouring glyphs from bleeding into each other when the
        // texture is filtered. If this fails at the first try, packed stays empty, which the glyph
        // loop below checks for.
        if (!stbtt_PackBegin(&pc, a.alpha.data(), side, side, 0, 1, nullptr)) break;
        std::vector<stbtt_pack_range> ranges;
        packed.assign(kRanges.size(), {});
        for (size_t r = 0; r < kRanges.size(); ++r) {
            packed[r].resize(kRanges[r].second - kRanges[r].first);
            stbtt_pack_range range{};
            range.font_size = float(pixelSize);
            range.first_unicode_codepoint_in_range = int(kRanges[r].first);
            range.num_chars = int(packed[r].size());
            // stb writes through this pointer, so packed and its inner vectors must not be resized
            // again before packing is done.
            range.chardata_for_range = packed[r].data();
            ranges.push_back(range);
        }
        bool ok = stbtt_PackFontRanges(&pc, data_.data(), 0, ranges.data(), int(ranges.size())) != 0;
        stbtt_PackEnd(&pc);
        // Each failed try doubles the side; from 4096 on it stops growing and keeps what was
        // packed.
        if (ok || side >= 4096) break;
    }
    float scale = stbtt_ScaleForPixelHeight(&face_->info, float(pixelSize));
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&face_->info, &ascent, &descent, &gap);
    a.ascent = float(ascent) * scale;
    a.descent = float(descent) * scale;
    a.lineGap = float(gap) * scale;
    for (size_t r = 0; r < kRanges.size() && r < packed.size(); ++r)
        for (size_t i = 0; i < packed[r].size(); ++i) {
            const stbtt_packedchar& p = packed[r][i];
            // Offsets are in pixels from the pen, with y pointing down; texture coordinates are
            // divided by the atlas size to run from 0 to 1.
            GlyphAtlas::Glyph g{p.xoff, p.yoff, p.xoff2, p.yoff2,
                                float(p.x0) / float(a.width), float(p.y0) / float(a.height),
                                float(p.x1) / float(a.width), float(p.y1) / float(a.height), p.xadvance};
            a.glyphs[kRanges[r].first + uint32_t(i)] = g;
        }
    return a;
}

namespace {

// Null is possible only when the atlas lacks '?' too, as after a failed pack, so callers must
// check.
const GlyphAtlas::Glyph* glyphFor(const GlyphAtlas& a, uint32_t cp) {
    auto it = a.glyphs.find(cp);
    if (it == a.glyphs.end()) it = a.glyphs.find('?');
    return it == a.glyphs.end() ? nullptr : &it->second;
}

}  // namespace

float Font::measure(std::string_view text, int pixelSize) {
    const GlyphAtlas& a = atlas(pixelSize);
    // Stays 1 unless atlas() clamped the size.
    float k = float(pixelSize) / float(a.pixelSize);
    float w = 0;
    for (uint32_t cp : decodeUtf8(text))
        if (auto* g = glyphFor(a, cp)) w += g->advance * k;
    return w;
}

std::vector<GlyphQuad> Font::layout(std::string_view text, float pixelSize, const ScreenRect& rect,
                                    TextAlignment alignment, int* atlasSize) {
    std::vector<GlyphQuad> out;
    int size = std::max(1, int(std::lround(pixelSize)));
    const GlyphAtlas& a = atlas(size);
    if (atlasSize) *atlasSize = a.pixelSize;
    // Makes up for rounding and clamping: a size of 20.4 uses the atlas of 20, scaled by 1.02.
    float k = pixelSize / float(a.pixelSize);
    auto advance = [&](uint32_t cp) {
        auto* g = glyphFor(a, cp);
        return g ? g->advance * k : 0.0f;
    };

    // break into lines: explicit breaks, then words that pass the rect's width
    std::vector<std::vector<uint32_t>> lines(1);
    float maxWidth = std::max(1.0f, rect.size().x);
    float lineWidth = 0;
    std::vector<uint32_t> cps = decodeUtf8(text);
    for (size_t i = 0; i < cps.size();) {
        if (cps[i] == '\n') {
            lines.emplace_back();
            lineWidth = 0;
            ++i;
            continue;
        }
        // A run is one word with its leading space, so "a b" splits into "a" and " b".
        size_t end = i;
        float wordWidth = 0;
        while (end < cps.size() && cps[end] != '\n' && (end == i || cps[end] != ' ')) wordWidth += advance(cps[end++]);
        // A run is moved down only when the line already holds something, so a word wider than the
        // rect overflows on its own line instead of breaking forever.
        if (lineWidth > 0 && lineWidth + wordWidth > maxWidth) {
            lines.emplace_back();
            lineWidth = 0;
            if (cps[i] == ' ') wordWidth -= advance(cps[i++]);  // the break eats the space
        }
        lines.back().insert(lines.back().end(), cps.begin() + long(i), cps.begin() + long(end));
        lineWidth += wordWidth;
        i = end;
    }

    float lineHeight = a.lineHeight() * k;
    float total = lineHeight * float(lines.size());
    // The alignment counts row by row: 5 is column 2 and row 1, the right edge at middle height.
    int column = int(alignment) % 3, row = int(alignment) / 3;  // Upper, Middle, Lower
    // Here y points up, so lines go down from top: two lines of 20 centred on 100 start at 120.
    float top = row == 0 ? rect.max.y : row == 1 ? rect.center().y + total / 2 : rect.min.y + total;
    for (size_t l = 0; l < lines.size(); ++l) {
        float width = 0;
        for (uint32_t cp : lines[l]) width += advance(cp);
        float x = column == 0 ? rect.min.x : column == 1 ? rect.center().x - width / 2 : rect.max.x - width;
        float baseline = top - a.ascent * k - lineHeight * float(l);
        for (uint32_t cp : lines[l]) {
            auto* g = glyphFor(a, cp);
            if (!g) continue;
            // A glyph without width, such as a space, gets no quad but still moves the pen.
            if (g->x1 > g->x0) {
                GlyphQuad q;
                // The glyph's y points down, so its lower edge y1 becomes the quad's minimum.
                q.min = Vec2(x + g->x0 * k, baseline - g->y1 * k);
                q.max = Vec2(x + g->x1 * k, baseline - g->y0 * k);
                q.uvMin = Vec2(g->u0, g->v0);
                q.uvMax = Vec2(g->u1, g->v1);
                out.push_back(q);
            }
            x += g->advance * k;
        }
    }
    return out;
}

}  // namespace sky
