// Fuzz target: catalogue text from the web parsed with the caps; whatever parses can be copied
// and dumped without running out of stack.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/net/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = sky::parseJsonSafely(text, size_t(1) << 20)) {
        nlohmann::json copy = *parsed;
        (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
