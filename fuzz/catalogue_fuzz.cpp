// Fuzz target: catalogue text from the web through both passes' steps. Parsed with the caps,
// then as the main catalogue (reversed, read, grouped, selected) and as the back-screen one
// (listed twice, as the first pass and its re-run); whatever parses can be copied and dumped
// without running out of stack. A small back-screen catalogue is also listed the plain way
// (every listed package searched for in every link): the automaton must agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "houseads/catalogue.h"
#include "platform/net/json.h"
#include "platform/net/web.h"

using namespace sky::houseads;

namespace {

std::vector<std::string> plainListing(const Json& root, std::vector<std::string> listed, bool checkAlreadyInstalled,
                                      bool (*installed)(const std::string&)) {
    std::vector<std::string> links;
    for (const Json& entry : slotsOf(root)) {
        std::string why;
        auto p = readPromotion(entry, why);
        if (!p || !p->imgurl) break;
        bool marked = !checkAlreadyInstalled && installed(p->adurl);
        for (const std::string& link : listed) {
            size_t first = link.find('=');
            if (first == std::string::npos) return links;
            size_t second = link.find('=', first + 1);
            std::string package = link.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            marked = marked || p->adurl.find(package) != std::string::npos;
        }
        if (!marked) {
            links.push_back(p->adurl);
            listed.push_back(p->adurl);
        }
    }
    return links;
}

bool installed(const std::string& adurl) { return adurl.find("com.quillorn.") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = sky::parseJsonSafely(text, sky::kCatalogueMaxBytes);
    if (!parsed) return 0;
    (void)Json(*parsed).dump(-1, ' ', false, Json::error_handler_t::replace);

    // Something counts as installed, so both filters and the re-runs are exercised.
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
    if (slotsOf(*parsed).size() <= 64) {
        if (first.links != plainListing(*parsed, {}, false, installed)) std::abort();
        if (rerun.links != plainListing(*parsed, first.links, true, installed)) std::abort();
    }
    return 0;
}
