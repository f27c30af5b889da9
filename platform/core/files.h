// Reading a file whole, at its size in one go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sky {

// The file's bytes; nullopt when it cannot be opened. One that is no fit (larger than
// `maxBytes`, a folder, which seeks to an end past any real file, or a read that fails) gives
// no bytes, so the caller refuses it as it refuses an empty file.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes);

}  // namespace sky
