// Fuzz target: an image link from a catalogue turned into its key, stamp and cache file name.
// The name is always one safe element of the cache folder, the same on every call. An input
// holding a '\x1e' is also read as two links around it: two different file names or stamps
// never share a cache name, unless both are over-long ones named by their hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "houseads/image_cache.h"
#include "platform/storage/files.h"

namespace {

struct Named {
    std::string element, name;
    int32_t stamp;
};

Named nameOf(const std::string& url) {
    std::string key = sky::houseads::imageKey(url);
    int32_t stamp = sky::houseads::imageStamp(url);
    std::string name = sky::houseads::cacheFileName(key, stamp);
    if (!sky::Files::isSafeName(name) || !sky::Files::isSingleElement(name)) std::abort();
    if (name != sky::houseads::cacheFileName(key, stamp)) std::abort();
    if (key.find('?') != std::string::npos) std::abort();
    size_t slash = key.rfind('/');
    return {slash == std::string::npos ? key : key.substr(slash + 1), name, stamp};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    nameOf(input);
    size_t split = input.find('\x1e');
    if (split == std::string::npos) return 0;
    Named a = nameOf(input.substr(0, split)), b = nameOf(input.substr(split + 1));
    bool same = a.element == b.element && a.stamp == b.stamp;
    bool hashed = a.name.starts_with("%h") && b.name.starts_with("%h");
    if (a.name == b.name && !same && !hashed) std::abort();
    return 0;
}
