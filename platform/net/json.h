// JSON from outside: the library's copy, dump and compare recurse without limit, so text that
// is too large or nested too deep is refused before it is parsed.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sky {

inline constexpr size_t kMaxJsonDepth = 64;

// nullopt with error set when the text is over maxBytes, deeper than maxDepth or not JSON.
std::optional<nlohmann::json> parseJsonSafely(std::string_view text, size_t maxBytes, size_t maxDepth = kMaxJsonDepth,
                                              std::string* error = nullptr);

}  // namespace sky
