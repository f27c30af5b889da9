// Reading a file whole, safely: the one reader for every file the game reads from its assets
// (scenes, prefabs, height maps, fonts), and the rule that keeps an asset name inside the assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sky {

// The file's bytes: a regular file only, opened without blocking (a FIFO, device or folder is
// refused at once instead of waiting for a writer or reading for ever), at most `maxBytes` (a
// file that grows while it is read is cut off there and refused). Throws std::runtime_error
// with the reason: "cannot open the file", "not a regular file", "larger than N bytes" or
// "cannot read the file: ...".
std::vector<uint8_t> readRegularFile(const std::filesystem::path& path, size_t maxBytes);
std::string readRegularFileText(const std::filesystem::path& path, size_t maxBytes);

// The same read for callers that only need to know whether it worked: nullopt when the file
// cannot be opened; no bytes when it is no fit (not a regular file, larger than `maxBytes`, a
// read that fails), so the caller refuses it as it refuses an empty file.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes);

// Why an asset name that a scene gives cannot name a file under the assets folder, or empty
// when it can: it is empty, holds a NUL (the file system would read only what comes before
// it), is absolute, or has a ".." element. Links inside the assets are followed: the assets
// are ours, the scene's text is not.
std::string assetNameError(std::string_view name);

}  // namespace sky
