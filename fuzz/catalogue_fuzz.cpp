// Fuzz target: catalogue text from the web through both passes' steps. Parsed with the caps,
// then as the main catalogue (reversed, read, grouped, selected) and as the back-screen one
// (listed twice, as the first pass and its re-run); whatever parses can be copied and dumped
// without running out of stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "houseads/catalogue.h"
#include "platform/net/json.h"
#include "platform/net/web.h"

using namespace sky::houseads;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = sky::parseJsonSafely(text, sky::kCatalogueMaxBytes);
    if (!parsed) return 0;
    (void)Json(*parsed).dump(-1, ' ', false, Json::error_handler_t::replace);

    // Something counts as installed, so both filters and the re-runs are exercised.
    auto installed = [](const std::string& adurl) { return adurl.find("com.quillorn.") != std::string::npos; };
    std::string why;
    Json main = reversedCatalogue(*parsed);
    if (auto entries = readMainPromotions(main, why)) {
        Filter skip = [&](const Promotion& p) { return installed(p.adurl); };
        if (auto groups = groupPromotions(*entries, "com.xyz.xyz", skip, why)) {
            const bool persist[5] = {true, true, true, false, true};
            MainSelection s = selectMain(*entries, *groups, "com.xyz.xyz", skip,
                                         [](const std::string& key) { return int(key.size()) - 16; }, persist);
            if (s.chosen.size() > groups->size()) std::abort();  // one promotion per slot at most
            for (size_t i : s.chosen)
                if (i >= entries->size()) std::abort();
        }
    }
    BackListing first = listBackScreen(*parsed, {}, false, installed);
    BackListing rerun = listBackScreen(*parsed, first.links, true, installed);
    if (first.links.size() != first.images.size() || rerun.links.size() != rerun.images.size()) std::abort();
    return 0;
}
