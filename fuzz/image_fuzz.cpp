// Fuzz target: bytes from the web decoded as an image never crash and never pass the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    sky::TexturePtr image = sky::decodeImage({data, size}, &error);
    if (image) {
        if (image->width <= 0 || image->height <= 0 || image->width > sky::kMaxImageSide ||
            image->height > sky::kMaxImageSide || image->rgba.size() != size_t(image->width) * size_t(image->height) * 4)
            std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
