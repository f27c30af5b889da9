#include "platform/net/image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

// Our own copy of the decoder, static to this file, PNG and JPEG only; its file reading and its
// other formats stay out. Its warnings are not ours to fix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace sky {
namespace {

bool isPng(std::span<const uint8_t> b) {
    static const uint8_t magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), magic, 8) == 0;
}

// The decoder copies an empty image data chunk from a null buffer, which lets the compiler drop
// its later "no data" check. Real encoders never write one, so such a file is refused first.
bool hasEmptyImageData(std::span<const uint8_t> b) {
    size_t at = 8;  // after the signature
    while (at + 8 <= b.size()) {
        uint32_t length = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        const uint8_t* type = b.data() + at + 4;
        if (std::memcmp(type, "IDAT", 4) == 0 && length == 0) return true;
        if (std::memcmp(type, "IEND", 4) == 0 || length > b.size() - at - 8) return false;
        at += 12 + size_t(length);  // length, type, data, CRC
    }
    return false;
}

bool isJpeg(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

// The decoder trusts a Huffman table to hold at most 256 codes and writes past its arrays when
// one claims more. Walks the markers as the decoder does (skipping stray bytes and the coded
// data of each scan) and checks every table of every DHT segment.
bool jpegTablesFit(std::span<const uint8_t> b) {
    size_t at = 2;  // after SOI
    while (at + 1 < b.size()) {
        if (b[at] != 0xff) {  // stray bytes between segments, or coded data: skipped
            ++at;
            continue;
        }
        uint8_t marker = b[at + 1];
        if (marker == 0xff || marker == 0x00 || (marker >= 0xd0 && marker <= 0xd8) || marker == 0x01) {
            at += marker == 0xff ? 1 : 2;  // fill byte, stuffed zero, restart, SOI, TEM: no length
            continue;
        }
        if (marker == 0xd9 || at + 4 > b.size()) return true;  // EOI, or cut short
        size_t length = size_t(b[at + 2]) << 8 | b[at + 3];
        size_t end = at + 2 + length;
        if (marker == 0xc4) {
            // As the decoder reads it: tables while the claimed length lasts, zeros past the data.
            auto byte = [&](size_t i) -> size_t { return i < b.size() ? b[i] : 0; };
            for (size_t p = at + 4; p < end;) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += byte(p + i);
                if (codes > 256) return false;
                p += 17 + codes;
            }
        }
        at = std::max(end, at + 2);
    }
    return true;
}

TexturePtr failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
}

}  // namespace

TexturePtr decodeImage(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.empty()) return failed(error, "no image data");
    if (!isPng(bytes) && !isJpeg(bytes)) return failed(error, "not a PNG or JPEG image");
    if (bytes.size() > size_t(INT_MAX)) return failed(error, "image data too large");
    if (isPng(bytes) && hasEmptyImageData(bytes)) return failed(error, "PNG with an empty image data chunk");
    if (isJpeg(bytes) && !jpegTablesFit(bytes)) return failed(error, "JPEG with a Huffman table of more than 256 codes");
    int len = int(bytes.size());

    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &channels))
        return failed(error, std::string("unreadable image header: ") + stbi_failure_reason());
    if (w <= 0 || h <= 0) return failed(error, "image has no pixels");
    if (w > kMaxImageSide || h > kMaxImageSide)
        return failed(error, "image too large: " + std::to_string(w) + "x" + std::to_string(h));
    if (size_t(w) * size_t(h) * 4 > kMaxImagePixelBytes) return failed(error, "image too large");

    stbi_set_flip_vertically_on_load(0);
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(bytes.data(), len, &w, &h, &channels, 4),
                                                     stbi_image_free);
    if (!pixels) return failed(error, std::string("cannot decode image: ") + stbi_failure_reason());

    auto texture = std::make_shared<Texture>();
    texture->width = w;
    texture->height = h;
    texture->rgba.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    if (error) error->clear();
    return texture;
}

}  // namespace sky
