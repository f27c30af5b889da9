// A decoded image in memory: 8-bit RGBA rows, top row first. Shared by whoever shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sky {

struct Texture {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
};
using TexturePtr = std::shared_ptr<const Texture>;

}  // namespace sky
