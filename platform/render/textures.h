// Textures made in code, so the game ships no image files: surfaces ("runway", "ground", "grass", "sand",
// "rock", "water", "checker"), UI sprites ("circle", "star") and the soft "particle" dot.
#pragma once

#include <string_view>

#include "platform/core/texture.h"

namespace sky {

// The same pixels for a name every time; nullptr for a name it does not make.
TexturePtr proceduralTexture(std::string_view name);

// `t` box-filtered down by a whole factor until neither side exceeds `maxSide` (what the GPU
// takes); the same pixels when it already fits. Needs a complete rgba buffer.
Texture fitTexture(const Texture& t, int maxSide);

}  // namespace sky
