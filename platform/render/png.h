// PNG files of rendered frames (stb_image_write), for --screenshot and the screenshot tests.
#pragma once

#include <filesystem>

#include "platform/render/renderer.h"

namespace sky {

// False when the image is empty or the file cannot be written.
bool writePng(const std::filesystem::path& path, const FrameImage& image);

}  // namespace sky
