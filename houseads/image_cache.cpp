/*
 * Splits an image URL at its '?' marks into a key and a version number, and builds a cache file
 * name from the two. The number is part of the name, so a new version of an image gets a new file
 * name. fileLink stands apart and turns a path into a link.
 */
#include "houseads/image_cache.h"

#include <charconv>
#include <cstdio>

#include "platform/storage/files.h"

namespace sky::houseads {

std::string imageKey(const std::string& url) { return url.substr(0, url.find('?')); }

// "p.png?12?x" gives 12, while "p.png?v=12" gives 0 because the part does not start as a number.
int32_t imageStamp(const std::string& url) {
    size_t first = url.find('?');
    if (first == std::string::npos) return 0;
    size_t second = url.find('?', first + 1);
    std::string part = url.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    if (begin != end && *begin == '+') ++begin;  // a leading plus reads as a number too
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole part must be a number: "12a" stops before the end, a value beyond 32 bits sets ec,
    // and a lone "+" leaves nothing to read. All give 0.
    if (ec != std::errc() || ptr != end || begin == end) return 0;
    return value;
}

namespace {

// Depends on the bytes alone, so a key keeps its file name from run to run, which std::hash does
// not promise.
uint64_t fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Control bytes and '\\' as %XX, so the name stays one line and one path element.
std::string escapeUnsafe(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that c >> 4 stays a valid index into hex for bytes above 0x7f.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || c == '\\') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace

std::string cacheFileName(const std::string& key, int32_t stamp) {
    size_t slash = key.rfind('/');
    std::string element = slash == std::string::npos ? key : key.substr(slash + 1);
    // The extension is from the last dot on, unless that dot opens the name (".png" is a stem).
    size_t dot = element.rfind('.');
    std::string stem = element, ext;
    if (dot != std::string::npos && dot != 0) {
        stem = element.substr(0, dot);
        ext = element.substr(dot);
    }
    std::string name = escapeUnsafe(stem + "_" + std::to_string(stamp) + ext);
    // A leading '.' hides the file (and covers "." and ".."); a leading '-' reads as an option.
    if (name.front() == '.') name = "%2E" + name.substr(1);
    else if (name.front() == '-') name = "%2D" + name.substr(1);
    if (name.size() <= Files::kMaxNameBytes) return name;

    char hash[24];
    std::snprintf(hash, sizeof hash, "h%016llx", static_cast<unsigned long long>(fnv1a(key)));
    ext = escapeUnsafe(ext);
    // Bounds the fallback name: 17 characters of hash, an underscore, up to 11 of stamp and 16 of
    // extension make 45 at most.
    if (ext.size() > 16) ext.clear();
    return std::string(hash) + "_" + std::to_string(stamp) + ext;
}

std::string fileLink(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    std::error_code ec;
    // The error_code form reports failure instead of throwing; the path is then used as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    for (unsigned char c : (ec ? path : absolute).string()) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '.' || c == '_' || c == '-' || c == '~';
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace sky::houseads
