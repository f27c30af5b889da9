#include "platform/net/image.h"

#include <climits>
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

bool isJpeg(std::span<const uint8_t> b) { return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

TexturePtr failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
}

}  // namespace

TexturePtr decodeImage(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.empty()) return failed(error, "no image data");
    if (!isPng(bytes) && !isJpeg(bytes)) return failed(error, "not a PNG or JPEG image");
    if (bytes.size() > size_t(INT_MAX)) return failed(error, "image data too large");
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
