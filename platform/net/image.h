// Image decoding for downloaded bytes: PNG and JPEG only, bounded size, top row first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/texture.h"

namespace sky {

inline constexpr int kMaxImageSide = 4096;
inline constexpr size_t kMaxImagePixelBytes = size_t(64) << 20;  // 64 MiB of RGBA

// The header is checked before anything is decoded; nullptr with error set on any failure.
TexturePtr decodeImage(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace sky
