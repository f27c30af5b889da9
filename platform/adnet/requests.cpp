/*
 * Formats banner sizes and advert requests as text, and filters the request log by kind.
 */
#include "platform/adnet/requests.h"

namespace sky {

std::string AdSize::text() const {
    if (!fixedPixels) return name;
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string AdRequestRecord::line() const {
    const char* tag = childDirected ? " child-directed=true" : " child-directed=false";
    switch (kind) {
        case AdRequestKind::Banner: return "banner " + unit + " " + size.text() + tag;
        case AdRequestKind::Interstitial: return "interstitial " + unit + tag;
        // Videos carry no child-directed tag, since the video network always logs that flag as
        // false.
        case AdRequestKind::Video: return "video " + (unit.empty() ? std::string("default") : unit);
    }
    return {};
}

// Returns copies in request order, so later additions to the log do not affect them.
std::vector<AdRequestRecord> AdRequestLog::records(AdRequestKind kind) const {
    std::vector<AdRequestRecord> out;
    for (const auto& r : records_)
        if (r.kind == kind) out.push_back(r);
    return out;
}

}  // namespace sky
