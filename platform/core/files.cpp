/*
 * Loads a whole file in one read: opening at the end gives the size, which is checked against the
 * cap before the buffer is allocated.
 */
#include "platform/core/files.h"

#include <fstream>

namespace sky {

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path, size_t maxBytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    std::vector<uint8_t> bytes;
    // A failed tellg gives -1, caught here while still signed.
    if (size <= 0 || std::uintmax_t(size) > maxBytes) return bytes;
    bytes.resize(size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) bytes.clear();
    return bytes;
}

}  // namespace sky
