#include "houseads/image_cache.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/storage/files.h"

namespace sky::houseads {

std::string imageKey(const std::string& url) { return url.substr(0, url.find('?')); }

int32_t imageStamp(const std::string& url) {
    size_t first = url.find('?');
    if (first == std::string::npos) return 0;
    size_t second = url.find('?', first + 1);
    std::string part = url.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const char* begin = part.data();
    const char* end = part.data() + part.size();
    // One optional sign: from_chars reads a '-' itself, and a '+' only passes before a digit.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin == end || *begin < '0' || *begin > '9') return 0;
    }
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end) return 0;
    return value;
}

namespace {

uint64_t fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Everything a kept name may hold that would make an escaped one ambiguous, and what no file
// name should hold, as %XX.
std::string escaped(std::string_view text, bool leadingDash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == '\\' || c == '%' || c == '.' || c == '_' || (c == '-' && i == 0 && leadingDash)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// "_3", "_-12": the extension of "a._3", whose name "a_7._3" is also that of "a_7." at stamp 3.
bool readsAsStamp(std::string_view ext) {
    std::string_view digits = ext.substr(std::min<size_t>(ext.size(), 2));
    if (ext.size() < 3 || ext[1] != '_') return false;
    if (digits.front() == '-') digits.remove_prefix(1);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string cacheFileName(const std::string& key, int32_t stamp) {
    size_t slash = key.rfind('/');
    std::string element = slash == std::string::npos ? key : key.substr(slash + 1);
    // The extension is the last dot and what follows it: ".png" is all extension, while "x."
    // has none (a dot with nothing after it names no type), so its dot stays in the stem.
    size_t dot = element.rfind('.');
    std::string stem = element, ext;
    if (dot != std::string::npos && dot + 1 < element.size()) {
        stem = element.substr(0, dot);
        ext = element.substr(dot);
    }
    const std::string suffix = "_" + std::to_string(stamp);
    std::string name = stem + suffix + ext;
    if (Files::isSafeName(name) && !readsAsStamp(ext)) return name;

    // A '%' right after the stamp, where a kept name has its extension's dot or its end, keeps
    // escaped names apart from kept ones; escaping '%' keeps them apart from each other.
    std::string tail = "%" + (ext.empty() ? "" : "." + escaped(std::string_view(ext).substr(1), false));
    name = escaped(stem, true) + suffix + tail;
    if (name.size() <= Files::kMaxNameBytes) return name;

    // "%h" opens no escaped name (an escape is '%' and two hex digits).
    char hash[24];
    std::snprintf(hash, sizeof hash, "%%h%016llx", static_cast<unsigned long long>(fnv1a(key)));
    if (tail.size() > 17) tail = "%";
    return std::string(hash) + suffix + tail;
}

std::string fileLink(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    std::error_code ec;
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
