// Fuzz target: an image link from a catalogue turned into its key, stamp and cache file name.
// The name is always one safe element of the cache folder, the same on every call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "houseads/image_cache.h"
#include "platform/storage/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string url(reinterpret_cast<const char*>(data), size);
    std::string key = sky::houseads::imageKey(url);
    int32_t stamp = sky::houseads::imageStamp(url);
    std::string name = sky::houseads::cacheFileName(key, stamp);
    if (!sky::Files::isSafeName(name) || !sky::Files::isSingleElement(name)) std::abort();
    if (name != sky::houseads::cacheFileName(key, stamp)) std::abort();
    if (key.find('?') != std::string::npos) std::abort();
    return 0;
}
