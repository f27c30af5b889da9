// Fuzz target: an input script file. Parsing either gives actions or throws one error naming
// the entry and field; it never crashes.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "platform/net/json.h"
#include "platform/ui/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = sky::parseJsonSafely(text, size_t(1) << 20);
    if (!parsed) return 0;
    try {
        (void)sky::parseInputScript(*parsed);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
