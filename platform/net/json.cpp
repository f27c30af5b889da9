/*
 * Puts two cheap checks, size and then bracket depth, in front of the recursive work on a JSON
 * value, and turns each failure into nullopt plus a reason.
 */
#include "platform/net/json.h"

namespace sky {
namespace {

// Deepest nesting of arrays and objects, counted outside strings; stops counting past limit.
size_t nestingDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        // Brackets inside a string do not nest. In "a\"[" the backslash marks the next quote as
        // escaped, so the string goes on and the [ is not counted.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // With limit 2, the text [[[ returns 3 at its third bracket, which is enough for the
            // caller to refuse it.
            if (deepest > limit) return deepest;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 is skipped, since the unsigned count would wrap; the
            // parser rejects such text.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<nlohmann::json> parseJsonSafely(std::string_view text, size_t maxBytes, size_t maxDepth,
                                              std::string* error) {
    auto fail = [&](std::string why) -> std::optional<nlohmann::json> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (text.size() > maxBytes) return fail("JSON text larger than " + std::to_string(maxBytes) + " bytes");
    if (nestingDepth(text, maxDepth) > maxDepth)
        return fail("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return fail("not valid JSON");
    if (error) error->clear();
    return parsed;
}

}  // namespace sky
