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
// "<stem>_<stamp><ext>" from the key's last path element ("plane_12.png", "My%20Plane_3.png").
// Only what a file name cannot safely hold is changed: control bytes and '\\' become %XX, a
// leading '.' or '-' too; a name over Files::kMaxNameBytes becomes "h<hash of key>_<stamp><ext>".
std::string cacheFileName(const std::string& key, int32_t stamp);
// A file:// link to a path (made absolute), its bytes percent-encoded where a URL needs it.
std::string fileLink(const std::filesystem::path& path);

}  // namespace sky::houseads
