// Naming of house-ad images: the key and version stamp of an image URL and its cache file.
// Cache names come from outside (a catalogue's image URL), so every name is made safe here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sky::houseads {

// The URL before its first '?'.
std::string imageKey(const std::string& url);
// The part between the first and second '?' as a signed 32-bit decimal number; else 0.
int32_t imageStamp(const std::string& url);
// "<stem>_<stamp><ext>" from the key's last path element, the extension being its last dot and
// what follows ("plane_12.png", "My%20Plane_3.png", "_3.png" for ".png", "x._3" for "x."). That
// name is kept whenever it is a safe file name (Files::isSafeName). Any other is escaped: control
// bytes, '\\', '%', '.', '_' and a leading '-' become %XX in stem and extension, and a '%' follows
// the stamp (".x.png" at 3 is "%2Ex_3%.png"). No kept name has a '%' there and the escaping can
// be undone, so two file names or stamps never share a cache name, with one exception: an
// escaped name over Files::kMaxNameBytes becomes "%h<hash of the key>_<stamp>%<ext>", and only
// such over-long keys can meet, by their hash. (An extension like "._3" is escaped too: "a._3"
// at 7 would read as "a_7." at 3.)
std::string cacheFileName(const std::string& key, int32_t stamp);
// A file:// link to a path (made absolute), its bytes percent-encoded where a URL needs it.
std::string fileLink(const std::filesystem::path& path);

}  // namespace sky::houseads
