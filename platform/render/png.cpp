/*
 * Saves a rendered frame as an RGBA PNG, with stb_image_write's implementation compiled in here as
 * static functions.
 */
#include "platform/render/png.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace sky {

bool writePng(const std::filesystem::path& path, const FrameImage& image) {
    // The byte count is computed in size_t, so large dimensions do not overflow int.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * size_t(image.height) * 4)
        return false;
    return stbi_write_png(path.string().c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

}  // namespace sky
